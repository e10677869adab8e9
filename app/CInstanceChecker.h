#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace velkin {

// One running copy per user: a local socket named after "CInstanceChecker_MMF_Velkin" in the
// user's runtime folder. A second start hands its command line to the running copy and ends;
// the running copy then opens the configured database (when a command line came) and acts
// as on a click on its tray icon.
class CInstanceChecker : public QObject {
    Q_OBJECT
public:
    explicit CInstanceChecker(QObject* parent = nullptr);
    ~CInstanceChecker() override;

    // The socket's full path: $XDG_RUNTIME_DIR, else the private temp folder.
    static QString ServerPath();

    // True when another copy answers on the socket. A socket file left by a copy that died
    // (nobody answers) is not another copy.
    bool AnotherInstanceRunning() const;
    // Sends `commandLine` to the running copy; true when it was delivered.
    bool ActivateOtherInstance(const QString& commandLine) const;
    // Starts listening, replacing a stale socket file. False when the socket cannot be made.
    bool TrackThisInstance();

signals:
    // A second start delivered its command line (possibly empty).
    void activated(const QString& commandLine);
    // A start with `--action NAME` delivered its action name (unchecked).
    void actionRequested(const QString& name);

private:
    void OnNewConnection();
    bool Deliver(const QByteArray& message) const;

    std::unique_ptr<QLocalServer> m_server;
};

} // namespace velkin
