#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <string>

namespace velkin {

// The lock before the machine sleeps: logind's PrepareForSleep(true) on the system bus runs
// `lock`. A delay inhibitor taken from logind holds the sleep back until the lock has been
// handled. Without a system bus (or logind) nothing happens but one line in the log.
class SleepLock : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const std::string& line)>;

    SleepLock(QDBusConnection systemBus, std::function<void()> lock, Log log, QObject* parent = nullptr);
    bool Watching() const { return m_watching; }

private slots:
    void OnPrepareForSleep(bool sleeping);

private:
    void TakeDelay();

    QDBusConnection m_bus;
    std::function<void()> m_lock;
    bool m_watching = false;
    QDBusUnixFileDescriptor m_delay; // open while the sleep waits for us
};

} // namespace velkin
