#pragma once

#include <QBasicTimer>
#include <QIcon>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace velkin {

class COleDropTargetEx;
class CVkWorkWnd;

// The float basket: a 40x40 shaped window, always on top and without a task-bar entry, that
// takes dropped links, files and text. Pressing the left button drags it (its place is kept in
// the settings), a double click opens the main panel, a right click opens the program's menu
// at its lower-left corner, and during a grab it shows the source's picture for half a second.
// Its translucency is the window opacity, which a compositor applies and a desktop without one
// ignores, so the window is then opaque but still shaped, never black.
class CFloatDlg : public QWidget {
    Q_OBJECT
public:
    using MenuRequest = std::function<void(const QPoint& at)>;

    static constexpr int kSize = 40;
    static constexpr double kOpacity = 228.0 / 255.0;

    CFloatDlg(CVkWorkWnd* work, MenuRequest menu);
    ~CFloatDlg() override;

    // The grab's picture in the lower-right corner until timer 1 fires.
    void FlashGrabIcon(const QIcon& icon);
    bool Flashing() const { return m_flash.isActive(); }
    bool Hovered() const { return m_hover; }
    // The stored place when it lies on a screen, else the centre of the primary screen.
    void PlaceFromSettings();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    CVkWorkWnd* m_work;
    MenuRequest m_menu;
    COleDropTargetEx* m_drop = nullptr;
    QIcon m_normal;
    QIcon m_hoverPicture;
    QIcon m_grabIcon;
    QBasicTimer m_flash;
    bool m_hover = false;
    bool m_pressed = false;  // the left button is down and the move has not begun
    bool m_dragging = false; // moved by hand where the window manager cannot move it
    QPoint m_pressAt;
    QPoint m_grabOffset;
};

} // namespace velkin
