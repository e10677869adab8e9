#pragma once

#include "app/WorkUi.h"

#include <QBasicTimer>
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velkin {

class CVkWorkWnd;

// The database password dialog: mode 0 opens a database (with a "more" menu to choose or
// create another), 1 unlocks the program, 2 opens a database to import. A wrong password
// empties the field and shakes the dialog; it never closes it.
class CLocalPwdInputDlg : public QDialog {
    Q_OBJECT
public:
    enum Mode { OpenDatabase = 0, Unlock = 1, ImportDatabase = 2 };

    CLocalPwdInputDlg(int mode, std::string path, PasswordCheck check, CVkWorkWnd* workWindow);
    ~CLocalPwdInputDlg() override;

    // Applies the texts again (the language or the database path may have changed).
    void ApplyTexts();
    void SetPath(std::string path);
    QLineEdit* passwordEdit() const { return m_password; }
    QToolButton* moreButton() const { return m_more; }
    bool Shaking() const { return m_shake.isActive(); }

protected:
    void showEvent(QShowEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void OnOk();
    void Shake();

    int m_mode;
    std::string m_path;
    PasswordCheck m_check;
    CVkWorkWnd* m_work;
    QLineEdit* m_password;
    QToolButton* m_more;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QBasicTimer m_shake;
    int m_shakeCount = 0;
};

} // namespace velkin
