#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace velkin {

// The title of a new notebook: not empty, and at most 63 characters.
class CTitleDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTitleDlg(QWidget* parent = nullptr);

    std::string Title() const { return m_title; }
    QLineEdit* titleEdit() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }

private:
    void OnOk();

    QLineEdit* m_edit;
    QPushButton* m_ok;
    std::string m_title;
};

} // namespace velkin
