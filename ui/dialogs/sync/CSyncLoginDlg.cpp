/*
 * Collects a sign-in for a sync in one of two ways. OnSync checks the typed account and password;
 * OnQq starts a local receiver, sends the browser to the QQ address and waits for the receiver's
 * signal. Both end in Close, which records the login type and the auto sign-in setting before
 * accepting. Errors leave the dialog open for another attempt, and m_signIn is meant to be read
 * only after acceptance.
 */
#include "ui/dialogs/sync/CSyncLoginDlg.h"

#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "sync/client/QqSignIn.h"
#include "ui/Pictures.h"
#include "ui/dialogs/sync/QqLoopback.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

// Builds a label with one link; address and text are escaped because both go into HTML. QLabel
// does not open links itself by default but emits linkActivated, which the constructor passes to
// m_open.
QLabel* Link(QWidget* parent, const QString& text, const std::string& address) {
    auto* label = new QLabel(parent);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(QString::fromStdString(address).toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setAccessibleName(text);
    return label;
}

// An account is an e-mail address: an "@" somewhere after the first character.
bool ValidAccount(const QString& account) {
    // The index must be above 0: "a@b" gives 1 and passes, while "@b" gives 0 and text without "@"
    // gives -1, and both are refused.
    return account.lastIndexOf(QLatin1Char('@')) > 0;
}

} // namespace

CSyncLoginDlg::CSyncLoginDlg(const SyncSignIn& shown, OpenInBrowser open, QWidget* parent, sync::QqConnectClient qq)
    : QDialog(parent), m_signIn(shown), m_open(std::move(open)), m_qqClient(std::move(qq)) {
    setWindowTitle(Panel(70));
    setWindowIcon(ImageListIcon(0));
    m_account = new QLineEdit(this);
    m_account->setAccessibleName(Panel(71));
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(Panel(72));
    // Only a password sign-in is filled in. After a QQ sign-in the password field of SyncSignIn
    // holds the token, which does not belong in the box.
    if (shown.loginType == 0) {
        m_account->setText(QString::fromStdString(shown.account));
        m_password->setText(QString::fromStdString(shown.password));
    }
    m_autoSignIn = new QCheckBox(Panel(78), this);
    // The box is the inverse of the setting: 0 shows it ticked, and Close stores 0 for a ticked
    // box.
    m_autoSignIn->setChecked(Settings().bLoginEverySync == 0);
    m_sync = new QPushButton(Panel(76), this);
    m_sync->setDefault(true);
    m_sync->setAutoDefault(true);
    const Deployment& deployment = BuiltinDeployment();
    m_register = Link(this, Panel(74), deployment.registrationUrl);
    m_reset = Link(this, Panel(75), deployment.passwordResetUrl);
    for (QLabel* link : {m_register, m_reset})
        connect(link, &QLabel::linkActivated, this, [this](const QString& address) {
            if (m_open)
                m_open(address.toStdString());
        });
    m_social = new QLabel(Panel(77), this);
    m_qq = new QToolButton(this);
    m_qq->setIcon(NamedPicture(QStringLiteral("icon-170-qq.svg")));
    m_qq->setIconSize(QSize(24, 24));
    m_qq->setAutoRaise(true);
    m_qq->setToolTip(Panel(79));
    m_qq->setAccessibleName(Panel(79));
    // Without a QQ Connect application there is nothing to sign in with.
    const bool withQq = m_qqClient.Configured();
    // The widgets are hidden rather than left out, so the accessors stay valid either way.
    m_social->setVisible(withQq);
    m_qq->setVisible(withQq);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(Panel(71), this), 0, 0);
    grid->addWidget(m_account, 0, 1);
    grid->addWidget(m_register, 0, 2);
    grid->addWidget(new QLabel(Panel(72), this), 1, 0);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(m_reset, 1, 2);
    grid->addWidget(m_autoSignIn, 2, 1);
    grid->addWidget(m_sync, 2, 2);
    auto* social = new QHBoxLayout;
    social->addWidget(m_social);
    social->addWidget(m_qq);
    social->addStretch(1);
    grid->addLayout(social, 3, 0, 1, 3);

    connect(m_sync, &QPushButton::clicked, this, &CSyncLoginDlg::OnSync);
    connect(m_qq, &QToolButton::clicked, this, &CSyncLoginDlg::OnQq);
}

CSyncLoginDlg::~CSyncLoginDlg() = default;

void CSyncLoginDlg::OnSync() {
    m_signIn.loginType = 0;
    const QString account = m_account->text().trimmed();
    // The trimmed text goes back into the box, so the user sees exactly what is checked and sent.
    // The password is taken as typed, spaces included.
    m_account->setText(account);
    if (!ValidAccount(account)) {
        ShowLangMessage(this, 7);
        m_account->setFocus();
        return;
    }
    if (m_password->text().isEmpty()) {
        ShowLangMessage(this, 8);
        m_password->setFocus();
        return;
    }
    m_signIn.account = account.toStdString();
    m_signIn.password = m_password->text().toStdString();
    Close(0);
}

void CSyncLoginDlg::OnQq() {
    // Whatever happens in the browser, the sign-in is now a QQ one.
    m_signIn.loginType = 1;
    // A second click drops the earlier receiver with its port and state, so only the latest
    // attempt can answer. Deleting null on the first click does nothing.
    delete m_loopback;
    m_loopback = new QqLoopback(this);
    // Listening comes first because the redirect address needs the port that it opens.
    if (!m_loopback->Listen()) {
        ShowLangMessage(this, 2);
        return;
    }
    connect(m_loopback, &QqLoopback::tokenReceived, this, [this](const QString& token) {
        // A QQ sign-in has no account name; the token travels in the password field, and login
        // type 1 tells the two apart.
        m_signIn.account.clear();
        m_signIn.password = token.toStdString();
        raise();
        activateWindow();
        Close(1);
    });
    // The dialog stays open after a failure, so the user can try QQ again or type a password.
    connect(m_loopback, &QqLoopback::failed, this, [this] {
        raise();
        activateWindow();
        ShowLangMessage(this, 2);
    });
    const std::string address =
        sync::QqAuthorizeAddress(m_qqClient, m_loopback->RedirectAddress().toStdString(), m_loopback->State());
    if (m_open)
        m_open(address);
}

// Reached only with a usable sign-in, so cancelling the dialog leaves the setting as it was.
void CSyncLoginDlg::Close(int loginType) {
    m_signIn.loginType = loginType;
    Settings().bLoginEverySync = m_autoSignIn->isChecked() ? 0 : 1;
    accept();
}

} // namespace velkin
