#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <string>

namespace velkin {

// The lock before the machine sleeps: logind's PrepareForSleep(true) on the system bus runs
// `lock`. Without a system bus (or logind) nothing happens but one line in the log.
class SleepLock : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const std::string& line)>;

    SleepLock(QDBusConnection systemBus, std::function<void()> lock, Log log, QObject* parent = nullptr);
    bool Watching() const { return m_watching; }

private slots:
    void OnPrepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    std::function<void()> m_lock;
    bool m_watching = false;
};

} // namespace velkin
