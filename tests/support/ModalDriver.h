#pragma once

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace velkin::testing {

inline const QString kAnswerTimerName = QStringLiteral("velkin-test-answer");

// Forgets the answers still waiting for their window, so that none acts in a later test.
inline void CancelPendingAnswers() {
    for (QTimer* timer : QApplication::instance()->findChildren<QTimer*>(kAnswerTimerName, Qt::FindDirectChildrenOnly))
        delete timer;
}

// Runs `act` on the widget `find` gives once it gives one (checked every 10 ms, for at most
// `timeoutMs`); nothing happens when none comes.
template <typename Find, typename Act> void WhenFound(Find find, Act act, int timeoutMs) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setObjectName(kAnswerTimerName);
    timer->setInterval(10);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, find, act = std::move(act), timeoutMs] {
        *waited += 10;
        auto* widget = find();
        if (!widget && *waited <= timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (widget)
            act(widget);
    });
    timer->start();
}

// Answers the next modal window the way a user would: `act` runs on it once it is the active
// modal widget. Nothing happens when none comes within `timeoutMs`.
inline void WhenModal(std::function<void(QWidget*)> act, int timeoutMs = 5000) {
    WhenFound([] { return QApplication::activeModalWidget(); }, std::move(act), timeoutMs);
}

// Answers the next modal window of type T (a dialog opened from within another modal one
// waits until it is the active one); the same timing as WhenModal.
template <typename T> void WhenModalOf(std::function<void(T*)> act, int timeoutMs = 5000) {
    WhenFound([] { return qobject_cast<T*>(QApplication::activeModalWidget()); }, std::move(act), timeoutMs);
}

// What a modal window is, for a failure message: its class and what it says.
inline QString DescribeWindow(QWidget* w) {
    const auto* box = qobject_cast<QMessageBox*>(w);
    return QString::fromLatin1(w->metaObject()->className()) + " \"" + (box ? box->text() : w->windowTitle()) + "\"";
}

// Ends a modal window nobody meant to answer, so that the code that opened it goes on.
inline void CloseWindow(QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
    else
        w->close();
}

// After a wrong window has failed the test: every modal window that comes from now on is
// closed (until the pending answers are cancelled), so that the code under test returns
// instead of waiting for answers that were meant for other windows.
inline void CloseModalsFromNowOn() {
    auto* timer = new QTimer(QApplication::instance());
    timer->setObjectName(kAnswerTimerName);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            CloseWindow(w);
    });
    timer->start();
}

// Finds the modal window that comes next: the active one unless it is `armedOver`, the
// window that was active when the answer was armed (its own answer opens the next one).
inline auto NextModal(QPointer<QWidget> armedOver) {
    return [armedOver] {
        QWidget* w = QApplication::activeModalWidget();
        return w && w != armedOver.data() ? w : nullptr;
    };
}

// Answers the next modal window, which must be a T: a window of another kind fails the test
// at once, naming it, and is closed, rather than being left to wait for an answer that never
// comes. Several answers armed side by side would take each other's windows: arm the next
// one from inside the answer to the window before it. Nothing happens when no window comes
// within `timeoutMs`.
template <typename T> void AnswerModalOf(std::function<void(T*)> act, int timeoutMs = 5000) {
    const QString expected = QString::fromLatin1(T::staticMetaObject.className());
    WhenFound(
        NextModal(QApplication::activeModalWidget()),
        [act = std::move(act), expected](QWidget* w) {
            if (T* wanted = qobject_cast<T*>(w))
                return act(wanted);
            const QString what = "expected a " + expected + ", came " + DescribeWindow(w);
            CloseWindow(w);
            CloseModalsFromNowOn();
            QFAIL(qPrintable(what));
        },
        timeoutMs);
}

// No modal window may come next (within `timeoutMs`): one that does fails the test and is
// closed.
inline void RefuseModal(const QString& why, int timeoutMs = 5000) {
    WhenFound(
        NextModal(QApplication::activeModalWidget()),
        [why](QWidget* w) {
            const QString what = why + ": came " + DescribeWindow(w);
            CloseWindow(w);
            CloseModalsFromNowOn();
            QFAIL(qPrintable(what));
        },
        timeoutMs);
}

// Acts on the next popup menu once it is open; nothing happens when none comes.
inline void WhenPopup(std::function<void(QMenu*)> act, int timeoutMs = 5000) {
    WhenFound([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, std::move(act), timeoutMs);
}

// Waits while events run until `done` holds, for at most `timeoutMs`.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (done())
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTimer t;
        t.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
        t.start(10);
        loop.exec();
    }
    return done();
}

// Handles every event posted so far, then those they posted in turn, `rounds` deep: each
// round posts a call behind everything queued and waits until it has run. A check that
// something did not happen is made after this, not after a pause that a slow run outlasts.
inline bool HandlePostedEvents(int rounds = 3, int timeoutMs = 5000) {
    for (int round = 0; round < rounds; ++round) {
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!WaitUntil([&reached] { return *reached; }, timeoutMs))
            return false;
    }
    return true;
}

} // namespace velkin::testing
