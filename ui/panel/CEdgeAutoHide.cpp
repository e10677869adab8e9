/*
 * Slides a docked window off its screen edge and back, driven by four timers that timerEvent tells
 * apart. DockCheck asks DecideDock for an edge and starts the slide out; StepOut moves the frame
 * tick by tick, then starts the hover timer, which finds the cursor over the remaining strip and
 * starts the slide in. StepIn brings the frame back and clears the edge, and the watch timer calls
 * DockCheck again once the cursor has left. m_edge tells both steps which way to move; m_sliding
 * is true only on the way out.
 */
#include "ui/panel/CEdgeAutoHide.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

namespace velkin {
namespace {

// Edges as the desktop counts them: right and bottom one past the last pixel.
int RightOf(const QRect& r) {
    // QRect::right() names the last pixel inside: for x 0 and width 1920 it gives 1919, while this
    // gives 1920.
    return r.x() + r.width();
}
int BottomOf(const QRect& r) {
    return r.y() + r.height();
}

// Puts the window's frame (not its client area) at `topLeft`; move() takes the frame or the
// client position depending on whether the frame is known yet, so it moves by the difference.
void MoveFrameTo(QWidget* window, const QPoint& topLeft) {
    window->move(window->pos() + (topLeft - window->frameGeometry().topLeft()));
}

} // namespace

DockDecision DecideDock(const QRect& panel, const QRect& screen, bool maximized) {
    // Refusing a panel higher than the screen also keeps the bounds of the vertical clamp in
    // StepOut in order.
    if (maximized || panel.width() > screen.width() || panel.height() > screen.height())
        return {};
    // Taken relative to the screen, so a second monitor works alike: a panel at x 1930 on a screen
    // starting at 1920 has left 10.
    const int left = panel.x() - screen.x();
    const int top = panel.y() - screen.y();
    const int right = left + panel.width();
    const int bottom = top + panel.height();
    const int w = screen.width();
    const int h = screen.height();
    // On a screen 1080 high, a panel 420 high docks at the bottom from top 880 on, or with its
    // bottom at exactly 1080; at top 700 its bottom is 1120 and that alone docks nothing.
    if (left > 2 && right < w - 2 && top > 2 && top < h - 200 && bottom != h)
        return {};
    if (!panel.intersects(screen))
        return {kDockNone, true};
    // The sides are tested before top and bottom, so a panel in a corner docks at the side.
    if (left <= 2)
        return {kDockLeft, false};
    if (right >= w - 2)
        return {kDockRight, false};
    if (top <= 2)
        return {kDockTop, false};
    if (bottom == h || top >= h - 200)
        return {kDockBottom, false};
    return {};
}

CEdgeAutoHide::CEdgeAutoHide(QObject* parent) : QObject(parent) {}

QRect CEdgeAutoHide::Screen() const {
    QScreen* screen = m_window ? m_window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the rectangle is empty, and DecideDock then answers no edge for a
    // panel of any size.
    return screen ? screen->geometry() : QRect();
}

void CEdgeAutoHide::DockCheck() {
    m_edge = kDockNone;
    if (!m_window)
        return;
    const QRect screen = Screen();
    const DockDecision decision = DecideDock(m_window->frameGeometry(), screen, m_window->isMaximized());
    if (decision.centre) {
        QRect r = m_window->frameGeometry();
        r.moveCenter(screen.center());
        MoveFrameTo(m_window, r.topLeft());
        return;
    }
    if (decision.edge == kDockNone)
        return;
    m_edge = decision.edge;
    m_sliding = true;
    m_out.start(kSlideMs, this);
}

void CEdgeAutoHide::MouseOver() {
    if (m_edge == kDockNone || m_sliding)
        return;
    m_in.start(kSlideMs, this);
    if (!m_watch.isActive())
        m_watch.start(kWatchMs, this);
}

void CEdgeAutoHide::MoveEnded() {
    m_edge = kDockNone;
    m_watch.start(kWatchMs, this);
}

void CEdgeAutoHide::ShowPanel(bool firstTime, bool wasVisible) {
    if (!m_window)
        return;
    if (!firstTime) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        if (m_edge != kDockNone)
            SlideIn();
        return;
    }
    // A panel that was not visible is not shown here: if it docks, StepOut shows it once it has
    // slid out unseen.
    m_stayHidden = wasVisible;
    DockCheck();
    if (m_stayHidden) {
        m_window->show();
        if (m_edge != kDockNone)
            SlideIn();
    }
}

void CEdgeAutoHide::SlideIn() {
    // Both slides must not run at once, so the slide out is ended before the other timer starts.
    m_sliding = false;
    m_out.stop();
    m_in.start(kSlideMs, this);
}

void CEdgeAutoHide::Stop() {
    m_hover.stop();
    m_in.stop();
    m_out.stop();
    m_watch.stop();
}

void CEdgeAutoHide::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_out.timerId())
        StepOut();
    else if (e->timerId() == m_in.timerId())
        StepIn();
    else if (e->timerId() == m_watch.timerId())
        Watch();
    else if (e->timerId() == m_hover.timerId())
        Hover();
    else
        QObject::timerEvent(e);
}

void CEdgeAutoHide::StepOut() {
    if (!m_window) {
        m_out.stop();
        return;
    }
    const QRect screen = Screen();
    QRect r = m_window->frameGeometry();
    bool done = false;
    switch (m_edge) {
    case kDockLeft:
        // From x 0 with width 680 the ticks give -250, -500 and -678, where max() stops the frame
        // with 2 pixels showing.
        r.moveLeft(std::max(r.x() - kStep, screen.x() + kVisible - r.width()));
        done = RightOf(r) <= screen.x() + kVisible;
        break;
    case kDockTop:
        r.moveTop(std::max(r.y() - kStep, screen.y() + kVisible - r.height()));
        done = BottomOf(r) <= screen.y() + kVisible;
        break;
    case kDockRight:
        r.moveLeft(std::min(r.x() + kStep, RightOf(screen) - kVisible));
        done = r.x() >= RightOf(screen) - kVisible;
        break;
    case kDockBottom:
        r.moveTop(std::min(r.y() + kStep, BottomOf(screen) - kVisible));
        done = r.y() >= BottomOf(screen) - kVisible;
        break;
    default:
        done = true;
        break;
    }
    // At a side edge the panel comes back onto the screen vertically.
    if (done && (m_edge == kDockLeft || m_edge == kDockRight))
        r.moveTop(std::clamp(r.y(), screen.y(), BottomOf(screen) - r.height()));
    MoveFrameTo(m_window, r.topLeft());
    if (!done)
        return;
    m_out.stop();
    m_sliding = false;
    m_hover.start(kWatchMs, this);
    if (!m_stayHidden) {
        m_stayHidden = true;
        m_window->show();
        m_window->raise();
        SlideIn();
    }
}

void CEdgeAutoHide::StepIn() {
    if (!m_window) {
        m_in.stop();
        return;
    }
    const QRect screen = Screen();
    QRect r = m_window->frameGeometry();
    bool done = false;
    switch (m_edge) {
    case kDockLeft:
        // The way back from -678 is -428, -178 and then 0, as min() stops it at the screen's edge;
        // the equality test below relies on that.
        r.moveLeft(std::min(r.x() + kStep, screen.x()));
        done = r.x() == screen.x();
        break;
    case kDockTop:
        r.moveTop(std::min(r.y() + kStep, screen.y()));
        done = r.y() == screen.y();
        break;
    case kDockRight:
        r.moveLeft(std::max(r.x() - kStep, RightOf(screen) - r.width()));
        done = RightOf(r) == RightOf(screen);
        break;
    case kDockBottom:
        r.moveTop(std::max(r.y() - kStep, BottomOf(screen) - r.height()));
        done = BottomOf(r) == BottomOf(screen);
        break;
    default:
        done = true;
        break;
    }
    MoveFrameTo(m_window, r.topLeft());
    if (!done)
        return;
    // With the edge cleared, the hover timer stops itself at its next tick.
    m_edge = kDockNone;
    m_in.stop();
    m_sliding = false;
}

void CEdgeAutoHide::Hover() {
    if (!m_window || m_edge == kDockNone) {
        m_hover.stop();
        return;
    }
    if (m_window->isVisible() && m_window->frameGeometry().contains(QCursor::pos()))
        MouseOver();
}

void CEdgeAutoHide::Watch() {
    if (!m_window) {
        m_watch.stop();
        return;
    }
    if (m_window->frameGeometry().adjusted(-1, -1, 1, 1).contains(QCursor::pos()))
        return;
    m_watch.stop();
    m_stayHidden = true;
    if (!m_sliding)
        DockCheck();
}

} // namespace velkin
