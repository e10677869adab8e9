/*
 * Asks for a password and lets the PasswordCheck callback decide what happens to the dialog: close
 * it, keep it, or shake it for a wrong entry. The mode changes only the title and whether the
 * "more" button shows, whose menu passes its commands to the work window. The shake runs on a
 * timer that moves the window step by step, so the dialog stays usable meanwhile. SetPath and
 * ApplyTexts may be called while it is open.
 */
#include "ui/dialogs/CLocalPwdInputDlg.h"

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/LangText.h"
#include "ui/Pictures.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace velkin {
namespace {

QString Text(int number, std::string_view section) { return QString::fromStdString(LoadLangText(number, section)); }

// The number of moves must be even, or the dialog would end one step to the left. Six moves at 36
// ms take about 216 ms.
constexpr int kShakeMoves = 6;
constexpr int kShakeStep = 5;
constexpr int kShakeMs = 36;

} // namespace

CLocalPwdInputDlg::CLocalPwdInputDlg(int mode, std::string path, PasswordCheck check, CVkWorkWnd* workWindow)
    : m_mode(mode), m_path(std::move(path)), m_check(std::move(check)), m_work(workWindow) {
    setWindowIcon(ImageListIcon(1));
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumWidth(260);
    m_more = new QToolButton(this);
    m_more->setArrowType(Qt::DownArrow);
    m_ok = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_ok->setDefault(true);

    auto* row = new QHBoxLayout;
    row->addWidget(m_password, 1);
    row->addWidget(m_more);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CLocalPwdInputDlg::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The menu can live on the stack because exec() returns only after it has closed. Without a
    // work window the entries do nothing.
    connect(m_more, &QToolButton::clicked, this, [this] {
        QMenu menu;
        const auto add = [&](int text, int command) {
            connect(menu.addAction(Text(text, lang::kMenu)), &QAction::triggered, this, [this, command] {
                if (m_work)
                    m_work->OnCommand(command);
            });
        };
        add(101, ID_SELECT_DATABASE);
        add(100, ID_CREATE_DATABASE);
        menu.exec(m_more->mapToGlobal(QPoint(m_more->width(), 0)));
    });
    // The texts come first because they decide the button widths; then the size is settled, and
    // only then can the dialog be centred by its own rectangle.
    ApplyTexts();
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

CLocalPwdInputDlg::~CLocalPwdInputDlg() { m_shake.stop(); }

void CLocalPwdInputDlg::SetPath(std::string path) {
    m_path = std::move(path);
    ApplyTexts();
}

// Only the file name goes into the title, so "/data/notes.db" shows as "notes.db". The other modes
// do not use the path here.
void CLocalPwdInputDlg::ApplyTexts() {
    if (m_mode == OpenDatabase)
        setWindowTitle(Text(101, lang::kPanel) +
                       QString::fromStdString(std::filesystem::path(m_path).filename().string()));
    else
        setWindowTitle(Text(102, lang::kPanel));
    m_more->setVisible(m_mode == OpenDatabase);
    m_more->setToolTip(Text(7, lang::kTooltip));
    m_more->setAccessibleName(m_more->toolTip());
    m_password->setAccessibleName(Text(15, lang::kPanel));
    m_ok->setText(Text(150, lang::kPanel));
    m_cancel->setText(Text(151, lang::kPanel));
}

void CLocalPwdInputDlg::OnOk() {
    const std::string password = m_password->text().toStdString();
    // Without a callback any password is accepted. Stay leaves the dialog and the typed text as
    // they are, while Wrong empties the field.
    switch (m_check ? m_check(m_path, password) : PasswordOutcome::Accept) {
    case PasswordOutcome::Accept: accept(); break;
    case PasswordOutcome::Cancel: reject(); break;
    case PasswordOutcome::Stay: break;
    case PasswordOutcome::Wrong: Shake(); break;
    }
}

void CLocalPwdInputDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The unlock hot key is pressed in another program: the dialog must come to the front
    // with the password field ready for typing.
    raise();
    activateWindow();
    m_password->setFocus();
}

void CLocalPwdInputDlg::Shake() {
    m_password->clear();
    m_password->setFocus();
    // After a finished shake the count stands at 6; if it were not reset, the next shake would
    // stop after a single move and leave the dialog off its place.
    m_shakeCount = 0;
    m_shake.start(kShakeMs, this);
}

void CLocalPwdInputDlg::timerEvent(QTimerEvent* e) {
    // Timers other than the shake belong to the base class.
    if (e->timerId() != m_shake.timerId())
        return QDialog::timerEvent(e);
    // Left on even moves, right on odd ones: after six it stands where it began.
    move(pos() + QPoint(m_shakeCount % 2 == 0 ? -kShakeStep : kShakeStep, 0));
    // From x = 100 the moves give 95, 100, 95, 100, 95, 100; the sixth raises the count to 6 and
    // stops the timer.
    if (++m_shakeCount >= kShakeMoves)
        m_shake.stop();
}

} // namespace velkin
