#include "app/CInstanceChecker.h"

#include "app/ActionClient.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace velkin {
namespace {

constexpr int kTimeoutMs = 3000;
// A command line is a path at most; anything longer is not ours.
constexpr qint64 kMaxMessage = 64 * 1024;
// Starts every activation, so that a connection that only checks for a running copy (or
// one from anything else) activates nothing.
const QByteArray kGreeting(kActivateGreeting.data(), kActivateGreeting.size());
// Starts a named action instead: it runs as if its key had been pressed, nothing is shown.
const QByteArray kAction(kActionGreeting.data(), kActionGreeting.size());

} // namespace

CInstanceChecker::CInstanceChecker(QObject* parent) : QObject(parent) {}

CInstanceChecker::~CInstanceChecker() = default;

QString CInstanceChecker::ServerPath() {
    return QString::fromStdString(InstanceSocketPath().string());
}

bool CInstanceChecker::AnotherInstanceRunning() const {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    const bool running = socket.waitForConnected(kTimeoutMs);
    socket.abort();
    return running;
}

bool CInstanceChecker::ActivateOtherInstance(const QString& commandLine) const {
    // The message ends with the connection; an empty one is a plain "show yourself".
    return Deliver(kGreeting + commandLine.toUtf8());
}

bool CInstanceChecker::Deliver(const QByteArray& message) const {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    socket.write(message);
    socket.flush();
    const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(kTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    return written;
}

bool CInstanceChecker::TrackThisInstance() {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = ServerPath();
    if (!m_server->listen(path)) {
        // On Linux the socket file outlives a copy that crashed; nobody answers on it.
        if (AnotherInstanceRunning())
            return false;
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &CInstanceChecker::OnNewConnection);
    return true;
}

void CInstanceChecker::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (buffer->size() > kMaxMessage)
                return;
            if (buffer->startsWith(kGreeting))
                emit activated(QString::fromUtf8(buffer->mid(kGreeting.size())));
            else if (buffer->startsWith(kAction))
                emit actionRequested(QString::fromUtf8(buffer->mid(kAction.size())));
        });
    }
}

} // namespace velkin
