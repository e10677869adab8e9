#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace velkin {

// The screen edge a panel is docked at.
enum DockEdge : int { kDockNone = 0, kDockLeft = 1, kDockTop = 2, kDockRight = 3, kDockBottom = 4 };

// What the dock check decides for a panel at `panel` on a screen of `screen`: an edge to slide
// out to, none, or (`centre`) that the panel is wholly off the screen and goes to its middle.
struct DockDecision {
    DockEdge edge = kDockNone;
    bool centre = false;
};
DockDecision DecideDock(const QRect& panel, const QRect& screen, bool maximized);

// Docks the panel at a screen edge it was moved against: once the cursor leaves it, the panel
// slides out until a 2-pixel strip is left, and the cursor over that strip slides it back in.
class CEdgeAutoHide : public QObject {
    Q_OBJECT
public:
    static constexpr int kStep = 250;    // pixels per slide tick
    static constexpr int kVisible = 2;   // pixels left on the screen
    static constexpr int kSlideMs = 10;  // timers 21 and 22
    static constexpr int kWatchMs = 125; // timer 23

    explicit CEdgeAutoHide(QObject* parent = nullptr);

    void SetWindow(QWidget* window) { m_window = window; }
    DockEdge Edge() const { return m_edge; }
    bool Sliding() const { return m_sliding; }
    bool StayHidden() const { return m_stayHidden; }
    void SetStayHidden(bool on) { m_stayHidden = on; }

    // After the cursor left the panel, and when the panel is shown.
    void DockCheck();
    // The cursor over the panel (client area or frame).
    void MouseOver();
    // The user ended a move or a resize.
    void MoveEnded();
    // Shown on request of the work window (the first time as remembered).
    void ShowPanel(bool firstTime, bool wasVisible);
    void SlideIn();
    void Stop();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    QRect Screen() const;
    void StepOut();
    void StepIn();
    void Watch();
    void Hover();

    QPointer<QWidget> m_window;
    QBasicTimer m_in;    // 21
    QBasicTimer m_out;   // 22
    QBasicTimer m_watch; // 23
    QBasicTimer m_hover; // the strip left at the edge is mostly window frame, which sends no enter events
    DockEdge m_edge = kDockNone;
    bool m_sliding = false;
    bool m_stayHidden = false;
};

} // namespace velkin
