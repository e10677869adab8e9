#pragma once

#include <QBasicTimer>
#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace velkin {

class CVkWorkWnd;

// The tray icon: its picture follows the program's state, clicks go to the work window as
// its tray message, and the right-click menu is built from the language table at each
// opening. Where the desktop has no tray, nothing is shown and the program runs on.
class CVkTrayWnd : public QObject {
    Q_OBJECT
public:
    explicit CVkTrayWnd(CVkWorkWnd* workWindow);
    ~CVkTrayWnd() override;

    bool CreateTrayIcon(const QIcon& icon, const QString& tip);
    void SetTrayIcon(const QIcon& icon);
    void SetToolTip(const QString& tip);
    // Shows `icon` for half a second, then the picture SetTrayIcon gave last.
    void FlashIcon(const QIcon& icon);
    bool Flashing() const { return m_flash.isActive(); }
    void ShowBalloon(const QString& title, const QString& text);
    // At the cursor, or at `at` (the float basket opens it at its lower-left corner).
    void ShowTrayMenu(int form, std::optional<QPoint> at = std::nullopt);
    // Whether the float basket is visible: its menu entry is ticked while it is.
    void SetBasketVisibleQuery(std::function<bool()> query) { m_basketVisible = std::move(query); }
    // The normal form without "Open Velkin": the main panel's "More options".
    std::unique_ptr<QMenu> ApplicationMenu();
    void StartTrayAnimation();
    void StopTrayAnimation();
    void RemoveTrayIcon();

    bool Created() const { return m_created; }
    // The tip the icon shows (kept also where the desktop has no tray).
    const QString& ToolTip() const { return m_tip; }
    // The menu as last built (for tests): each entry's text and command, "-" for separators.
    QStringList LastMenuEntries() const;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    std::unique_ptr<QMenu> BuildMenu(int form, bool withOpen);

    CVkWorkWnd* m_work;
    std::function<bool()> m_basketVisible;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QBasicTimer m_animation;
    QBasicTimer m_flash; // puts the state picture back after a grab's picture
    QIcon m_stateIcon;
    QString m_tip;
    int m_frame = 0;
    bool m_created = false;
};

} // namespace velkin
