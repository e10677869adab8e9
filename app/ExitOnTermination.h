#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace velkin {

class CVkWorkWnd;

// SIGTERM and SIGHUP, with which the end of a desktop session stops its programs, run the work
// window's exit command, so that they save what the exit command saves. The signal handler
// only writes a byte to a socket; the command runs on the event loop. One watch at a time;
// destroying it gives the signals their default action back.
class ExitOnTermination : public QObject {
    Q_OBJECT
public:
    explicit ExitOnTermination(CVkWorkWnd& workWindow);
    ~ExitOnTermination() override;

    // False when the socket could not be made (the signals then keep their default action).
    bool Installed() const { return m_notifier != nullptr; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velkin
