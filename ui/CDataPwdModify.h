#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkin {

// The password dialog for a new database: the password twice. (The item-password and
// password-change uses share it as they arrive.)
class CDataPwdModify : public QDialog {
    Q_OBJECT
public:
    explicit CDataPwdModify(const std::string& databaseFileName);

    std::string Password() const;
    QLineEdit* newEdit() const { return m_new; }
    QLineEdit* confirmEdit() const { return m_confirm; }
    QPushButton* okButton() const { return m_ok; }

private:
    void OnOk();

    QLineEdit* m_new;
    QLineEdit* m_confirm;
    QPushButton* m_ok;
};

} // namespace velkin
