/*
 * Keeps the tray icon, its menu and its two timed effects, a brief flash and a sync animation.
 * Clicks on the icon are posted to the work window, while menu entries call its OnCommand
 * directly. m_stateIcon holds the picture that belongs to the current state: SetTrayIcon updates
 * it, a flash covers it for a while, and the animation feeds its frames through SetTrayIcon.
 * Without a tray there is no icon object, so the methods check for it, yet tip, state picture and
 * menu still work.
 */
#include "ui/CVkTrayWnd.h"

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/LangText.h"
#include "ui/Pictures.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimerEvent>

namespace velkin {
namespace {

QString MenuText(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kMenu));
}

// Walks the submenus depth first and puts their titles in front: an entry X with command 5 in
// submenu S gives "S/X=5", and a separator there gives "S/-". A submenu has no line of its own.
void CollectEntries(const QMenu* menu, const QString& prefix, QStringList& out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << prefix + "-";
        else if (a->menu())
            CollectEntries(a->menu(), prefix + a->text() + "/", out);
        else
            out << prefix + a->text() + "=" + QString::number(a->data().toInt());
    }
}

} // namespace

CVkTrayWnd::CVkTrayWnd(CVkWorkWnd* workWindow) : m_work(workWindow) {}

CVkTrayWnd::~CVkTrayWnd() {
    RemoveTrayIcon();
}

// Keeps at most 127 UTF-16 units of the tip.
void CVkTrayWnd::SetToolTip(const QString& tip) {
    m_tip = tip.left(127);
    if (m_icon)
        m_icon->setToolTip(m_tip);
}

// Stores picture and tip before looking for a tray, so they are kept even when it returns false. A
// repeated call reuses the icon, which keeps the click handler connected only once.
bool CVkTrayWnd::CreateTrayIcon(const QIcon& icon, const QString& tip) {
    m_stateIcon = icon;
    m_tip = tip.left(127);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (!m_work)
                return;
            // A single and a double click both arrive as left-button-up, a context request as
            // right-button-up; other reasons, such as a middle click, are dropped.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                m_work->Post(WM_VK_TRAY, kTrayIconId, kTrayLeftUp);
            else if (reason == QSystemTrayIcon::Context)
                m_work->Post(WM_VK_TRAY, kTrayIconId, kTrayRightUp);
        });
    }
    m_icon->setIcon(icon);
    m_icon->setToolTip(m_tip);
    m_icon->show();
    m_created = true;
    return true;
}

// During a flash the new picture is only remembered; timerEvent shows it when the flash ends. A
// null icon changes nothing.
void CVkTrayWnd::SetTrayIcon(const QIcon& icon) {
    if (icon.isNull())
        return;
    m_stateIcon = icon;
    if (m_icon && !m_flash.isActive())
        m_icon->setIcon(icon);
}

void CVkTrayWnd::FlashIcon(const QIcon& icon) {
    if (icon.isNull())
        return;
    if (m_icon)
        m_icon->setIcon(icon);
    // Started even without an icon, so Flashing() reports true for the 500 ms either way. A second
    // flash restarts the time.
    m_flash.start(500, this);
}

// Cuts the title to 63 and the text to 254 units; without an icon the message is dropped.
void CVkTrayWnd::ShowBalloon(const QString& title, const QString& text) {
    if (m_icon)
        m_icon->showMessage(title.left(63), text.left(254), QSystemTrayIcon::Information, 30000);
}

std::unique_ptr<QMenu> CVkTrayWnd::BuildMenu(int form, bool withOpen) {
    auto built = std::make_unique<QMenu>();
    // The command number is stored as the entry's data for CollectEntries and copied into the
    // handler, which runs long after this function has returned.
    auto add = [this](QMenu* menu, int text, int command) {
        QAction* a = menu->addAction(MenuText(text));
        a->setData(command);
        connect(a, &QAction::triggered, this, [this, command] {
            if (m_work)
                m_work->OnCommand(command);
        });
    };
    QMenu* root = built.get();
    // Entries whose feature is not in this program yet are left out rather than shown dead.
    switch (form) {
    case kMenuNormal:
    case kMenuBasket: {
        if (withOpen)
            add(root, 1, ID_MAIN_WINDOW);
        add(root, 2, ID_FLOAT_WINDOW);
        root->actions().last()->setCheckable(true);
        // The tick is read when the menu is built and does not follow later changes; without a
        // query it stays off.
        root->actions().last()->setChecked(m_basketVisible && m_basketVisible());
        root->addSeparator();
        QMenu* options = root->addMenu(MenuText(8));
        QMenu* database = options->addMenu(MenuText(102));
        add(database, 100, ID_CREATE_DATABASE);
        add(database, 101, ID_SELECT_DATABASE);
        QMenu* import = database->addMenu(MenuText(70));
        add(import, 71, ID_IMPORT_DATABASE);
        add(options, 3, ID_SETTINGS);
        add(options, 47, ID_EXPORT_DATA);
        QMenu* help = root->addMenu(MenuText(39));
        add(help, 4, ID_ABOUT);
        add(help, 41, ID_HELP);
        add(help, 45, ID_ONLINE_DOCUMENTATION);
        add(help, 46, ID_COMMENT);
        break;
    }
    case kMenuNoDatabase: {
        add(root, 6, ID_OPEN_DATABASE);
        root->addSeparator();
        add(root, 4, ID_ABOUT);
        QMenu* help = root->addMenu(MenuText(39));
        add(help, 39, ID_HELP);
        add(help, 45, ID_ONLINE_DOCUMENTATION);
        add(help, 46, ID_COMMENT);
        break;
    }
    case kMenuLocked:
        add(root, 7, ID_UNLOCK);
        break;
    case kMenuFirstRun:
        add(root, 39, ID_MAIN_WINDOW);
        break;
    // An unknown form still gets the separator and the exit entry added below.
    default:
        break;
    }
    root->addSeparator();
    add(root, 9, ID_EXIT);
    // The trailing spaces belong to the entry's text, so LastMenuEntries reports them too.
    root->actions().last()->setText(MenuText(9) + QString(11, ' '));
    return built;
}

// The caller owns this menu. It is not kept in m_menu, so LastMenuEntries does not report it.
std::unique_ptr<QMenu> CVkTrayWnd::ApplicationMenu() {
    return BuildMenu(kMenuNormal, false);
}

void CVkTrayWnd::ShowTrayMenu(int form, std::optional<QPoint> at) {
    // popup returns at once, so the menu must live on in a member; the assignment destroys the one
    // before.
    m_menu = BuildMenu(form, true);
    m_menu->popup(at.value_or(QCursor::pos()));
}

QStringList CVkTrayWnd::LastMenuEntries() const {
    QStringList out;
    if (m_menu)
        CollectEntries(m_menu.get(), QString(), out);
    return out;
}

void CVkTrayWnd::StartTrayAnimation() {
    m_frame = 0;
    SetTrayIcon(TraySyncFrame(0));
    m_animation.start(100, this);
}

// Leaves the last frame as the state picture, so the caller has to set the right one through
// SetTrayIcon.
void CVkTrayWnd::StopTrayAnimation() {
    m_animation.stop();
}

void CVkTrayWnd::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_flash.timerId()) {
        // Qt's timer repeats, so it is stopped on its first tick to make the flash a single one.
        m_flash.stop();
        if (m_icon && !m_stateIcon.isNull())
            m_icon->setIcon(m_stateIcon);
        return;
    }
    if (e->timerId() != m_animation.timerId())
        return QObject::timerEvent(e);
    // Cycles through frames 0 to 3, one every 100 ms. During a flash the frames still advance, so
    // the current one appears afterwards.
    m_frame = (m_frame + 1) % 4;
    SetTrayIcon(TraySyncFrame(m_frame));
}

// Can be called repeatedly, as the destructor does after an earlier removal. The tip and state
// picture are kept.
void CVkTrayWnd::RemoveTrayIcon() {
    m_animation.stop();
    m_flash.stop();
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
    m_created = false;
}

} // namespace velkin
