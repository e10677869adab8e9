#include "app/SleepLock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velkin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SleepLock::SleepLock(QDBusConnection systemBus, std::function<void()> lock, Log log, QObject* parent)
    : QObject(parent), m_bus(std::move(systemBus)), m_lock(std::move(lock)) {
    m_watching = m_bus.isConnected() && m_bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"),
                                                      this, SLOT(OnPrepareForSleep(bool)));
    if (!m_watching) {
        if (log)
            log("no system bus: no lock before the machine sleeps");
        return;
    }
    TakeDelay();
}

void SleepLock::TakeDelay() {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Velkin")
         << QStringLiteral("Velkin locks before the machine sleeps") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // Without the delay the lock still comes, only perhaps after the machine woke.
        if (!reply.isError())
            m_delay = reply.value();
        watcher->deleteLater();
    });
}

void SleepLock::OnPrepareForSleep(bool sleeping) {
    if (!sleeping) {
        // Awake again: the program stays as the lock left it; the next sleep waits for us too.
        if (!m_delay.isValid())
            TakeDelay();
        return;
    }
    if (m_lock)
        m_lock();
    // Queued behind the lock the call above posted, so the sleep goes on once it is handled.
    QMetaObject::invokeMethod(
        this, [this] { m_delay = QDBusUnixFileDescriptor(); }, Qt::QueuedConnection);
}

} // namespace velkin
