/*
 * Shows a small borderless window that reports results and announcements without taking the
 * keyboard focus. ShowNotice and ShowAnnouncement set the contents, place the window just off the
 * screen and start a timer; timerEvent then moves it step by step. A notice goes through slide-in,
 * wait and slide-out and closes itself, while an announcement rises and stays. All of this shares
 * one window held in g_notice, so each show call first stops the timers of the one before. Closing
 * deletes the window, and a later Instance call makes a new one.
 */
#include "ui/CNotifyDlg.h"

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/LangText.h"
#include "ui/Pictures.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace velkin {
namespace {

CNotifyDlg* g_notice = nullptr;
// Pixels moved per 50 ms tick when sliding sideways.
constexpr int kStep = 66;

// Falls back to 1024 by 768 when no screen is attached, so the position sums still work.
QRect ScreenRect() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

// The taskbar's height: what the desktop keeps off the bottom of the screen.
int TaskbarHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().bottom() - s->availableGeometry().bottom() : 0;
}

} // namespace

// The work window counts only when the notice window is created; later calls get the existing one
// and their argument is ignored.
CNotifyDlg* CNotifyDlg::Instance(CVkWorkWnd* workWindow) {
    if (!g_notice)
        g_notice = new CNotifyDlg(workWindow);
    return g_notice;
}

// Null while no notice window exists, so callers have to check it.
CNotifyDlg* CNotifyDlg::Existing() { return g_notice; }

CNotifyDlg::CNotifyDlg(CVkWorkWnd* workWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_work(workWindow) {
    // Closing frees the object, and the destructor then clears g_notice so that the pointer does
    // not outlive it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowIcon(ImageListIcon(1));
    setFixedSize(320, 130);
    setStyleSheet(QStringLiteral("velkin--CNotifyDlg { background: #fdfdfd; border: 1px solid #9aa6b2; }"));
    m_icon = new QLabel(this);
    m_caption = new QLabel(this);
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    // Captions and texts come from web pages and the server: what they say is shown, never
    // read as markup.
    for (QLabel* label : {m_caption, m_text})
        label->setTextFormat(Qt::PlainText);
    m_details = new QLabel(this);
    m_update = new QLabel(this);
    // These two need rich text for their links to be clickable, which is why texts put into them
    // are escaped first.
    for (QLabel* link : {m_details, m_update}) {
        link->setTextFormat(Qt::RichText);
        link->hide();
    }
    connect(m_details, &QLabel::linkActivated, this, [this](const QString& address) {
        QDesktopServices::openUrl(QUrl(address));
        close();
    });
    // The link's target is not used; the click only posts the update message to the work window.
    connect(m_update, &QLabel::linkActivated, this, [this](const QString&) {
        if (m_work)
            m_work->Post(WM_VK_UPDATE, 1);
        close();
    });
    auto* lines = new QVBoxLayout;
    lines->addWidget(m_caption);
    lines->addWidget(m_text, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addLayout(lines, 1);
    auto* links = new QHBoxLayout;
    links->addStretch(1);
    links->addWidget(m_details);
    links->addWidget(m_update);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(links);
}

CNotifyDlg::~CNotifyDlg() {
    StopTimers();
    if (g_notice == this)
        g_notice = nullptr;
}

QString CNotifyDlg::Caption() const { return m_caption->text(); }

QString CNotifyDlg::Text() const { return m_text->text(); }

// An empty caption hides its label, so the text moves up into the free space.
void CNotifyDlg::SetTexts(const QString& caption, const QString& text) {
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
    m_text->setText(text);
    // The list type is spelled out because the three pointers have different types and could not
    // be deduced as one.
    for (QWidget* w : std::initializer_list<QWidget*>{this, m_icon, m_caption})
        w->setAccessibleName(caption);
}

void CNotifyDlg::StopTimers() {
    m_slideOut.stop();
    m_slideIn.stop();
    m_wait.stop();
    m_rise.stop();
}

// Hides both links, since the shared window may still carry them from an announcement. It starts
// one pixel past the right edge, with its bottom resting on the taskbar.
void CNotifyDlg::ShowNotice(const QIcon& icon, const QString& caption, const QString& text) {
    StopTimers();
    SetTexts(caption, text);
    m_icon->setPixmap(icon.pixmap(16, 16));
    m_details->hide();
    m_update->hide();
    const QRect screen = ScreenRect();
    move(screen.right() + 1, screen.bottom() + 1 - height() - TaskbarHeight());
    show();
    m_slideIn.start(50, this);
}

// Starts just below the screen and rises. No wait timer is started, so it stays until a link is
// clicked or it is closed.
void CNotifyDlg::ShowAnnouncement(const QString& caption, const QString& text, int kind, const QString& address) {
    StopTimers();
    SetTexts(caption, text);
    m_icon->setPixmap(ImageListIcon(1).pixmap(16, 16));
    const QString details = QString::fromStdString(LoadLangText(585, lang::kPanel));
    // Address and label are escaped so that quotes or angle brackets in them cannot break the
    // markup.
    m_details->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), details.toHtmlEscaped()));
    m_details->setAccessibleName(details);
    m_details->show();
    m_update->setVisible(kind == 2);
    if (kind == 2) {
        const QString update = QString::fromStdString(LoadLangText(586, lang::kPanel));
        m_update->setText(QStringLiteral("<a href=\"update\">%1</a>").arg(update.toHtmlEscaped()));
        m_update->setAccessibleName(update);
    }
    const QRect screen = ScreenRect();
    const int taskbar = TaskbarHeight();
    // Serves both as the step per tick and as the gap left under the window; without a taskbar it
    // is 60.
    m_riseHeight = taskbar > 0 ? taskbar : 60;
    move(screen.right() + 1 - width(), screen.bottom() + 1);
    show();
    m_rise.start(50, this);
}

void CNotifyDlg::timerEvent(QTimerEvent* e) {
    const QRect screen = ScreenRect();
    if (e->timerId() == m_slideIn.timerId()) {
        QPoint p = pos() - QPoint(kStep, 0);
        // Snaps into place once another step would reach or pass the final position. On a
        // 1024-pixel screen the 320-pixel window starts at 1024 and goes to 958, 892 and 826; the
        // next step, 760, is replaced by 704, the resting place.
        if (p.x() + width() - 1 <= screen.right() + kStep) {
            p.setX(screen.right() + 1 - width());
            m_slideIn.stop();
            m_wait.start(1280, this);
        }
        move(p);
    } else if (e->timerId() == m_wait.timerId()) {
        // The wait timer repeats, so a cursor resting on the window is checked again every 1280 ms
        // and holds the notice open.
        if (!geometry().contains(QCursor::pos())) {
            m_wait.stop();
            m_slideOut.start(50, this);
        }
    } else if (e->timerId() == m_slideOut.timerId()) {
        move(pos() + QPoint(kStep, 0));
        if (pos().x() >= screen.right() + 1)
            close();
    } else if (e->timerId() == m_rise.timerId()) {
        // The max keeps the last step from overshooting. With a screen height of 768, a taskbar of
        // 40 and a window height of 130, the top goes 768, 728, 688, 648, 608 and then 598.
        const int target = screen.bottom() + 1 - m_riseHeight - height();
        move(pos().x(), std::max(target, pos().y() - m_riseHeight));
        if (pos().y() <= target)
            m_rise.stop();
    } else {
        QWidget::timerEvent(e);
    }
}

// Stops the timers at once, because the deletion that follows a close is deferred and ticks could
// still arrive before it.
void CNotifyDlg::closeEvent(QCloseEvent* e) {
    StopTimers();
    QWidget::closeEvent(e);
}

} // namespace velkin
