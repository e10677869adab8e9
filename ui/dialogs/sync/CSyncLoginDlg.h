#pragma once

#include "app/SyncDialogs.h"
#include "sync/client/QqSignIn.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velkin {

class QqLoopback;

// The sign-in before a sync: an account and its password, or a QQ account signed in through
// the user's own browser. OK also stores whether the sign-in is asked for on every sync (the
// "Auto sign in" box unticked).
class CSyncLoginDlg : public QDialog {
    Q_OBJECT
public:
    // Hands an address to the desktop's browser.
    using OpenInBrowser = std::function<void(const std::string& address)>;

    // `qq`: the QQ Connect application to sign in with; the QQ button shows only when there
    // is one.
    CSyncLoginDlg(const SyncSignIn& shown, OpenInBrowser open, QWidget* parent = nullptr,
                  sync::QqConnectClient qq = sync::QqConnectSettings());
    ~CSyncLoginDlg() override;

    // The sign-in, once the dialog ended with OK.
    const SyncSignIn& SignIn() const { return m_signIn; }

    QLineEdit* accountEdit() const { return m_account; }
    QLineEdit* passwordEdit() const { return m_password; }
    QCheckBox* autoSignInBox() const { return m_autoSignIn; }
    QPushButton* syncButton() const { return m_sync; }
    QLabel* registrationLink() const { return m_register; }
    QLabel* passwordResetLink() const { return m_reset; }
    QToolButton* qqButton() const { return m_qq; }
    QLabel* qqLabel() const { return m_social; }
    // The receiver of the QQ sign-in going on, if any.
    QqLoopback* qqReceiver() const { return m_loopback; }

private:
    void OnSync();
    void OnQq();
    void Close(int loginType);

    SyncSignIn m_signIn;
    OpenInBrowser m_open;
    sync::QqConnectClient m_qqClient;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QCheckBox* m_autoSignIn;
    QPushButton* m_sync;
    QLabel* m_register;
    QLabel* m_reset;
    QLabel* m_social;
    QToolButton* m_qq;
    QqLoopback* m_loopback = nullptr;
};

} // namespace velkin
