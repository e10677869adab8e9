#pragma once

#include <QApplication>
#include <QMenu>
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

} // namespace velkin::testing
