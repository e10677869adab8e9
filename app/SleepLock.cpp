#include "app/SleepLock.h"

namespace velkin {

SleepLock::SleepLock(QDBusConnection systemBus, std::function<void()> lock, Log log, QObject* parent)
    : QObject(parent), m_bus(std::move(systemBus)), m_lock(std::move(lock)) {
    m_watching = m_bus.isConnected() &&
                 m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               this, SLOT(OnPrepareForSleep(bool)));
    if (!m_watching && log)
        log("no system bus: no lock before the machine sleeps");
}

void SleepLock::OnPrepareForSleep(bool sleeping) {
    // The same signal with false comes at resume; the program stays as the lock left it.
    if (sleeping && m_lock)
        m_lock();
}

} // namespace velkin
