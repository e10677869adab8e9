/*
 * Runs a tiny HTTP server for one QQ sign-in. Listen opens the port, and each connection gathers
 * its request until the headers are complete. The landing path returns a page that is given the
 * token path; a request there is checked against m_state. The first answer with the right state
 * closes the server and ends in tokenReceived or failed, while one with a wrong state changes
 * nothing.
 */
#include "ui/dialogs/sync/QqLoopback.h"

#include "config/LangText.h"
#include "sync/client/QqSignIn.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace velkin {
namespace {

// Bounds what one connection can make the program hold, since a request is kept until its headers
// end.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;
constexpr const char* kLandingPath = "/qq";
constexpr const char* kTokenPath = "/qq/token";

std::string Page(const std::string& text) {
    std::string escaped;
    for (const char c : text)
        escaped += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velkin</title></head><body><p>" + escaped +
           "</p></body></html>";
}

} // namespace

QqLoopback::QqLoopback(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)), m_state(sync::NewQqState()) {
    connect(m_server, &QTcpServer::newConnection, this, &QqLoopback::OnConnection);
}

QqLoopback::~QqLoopback() = default;

bool QqLoopback::Listen() {
    // Port 0 lets the system pick a free one, and LocalHost keeps the server off the network.
    // Without a state no answer could be matched, so listening is refused.
    return !m_state.empty() && m_server->listen(QHostAddress::LocalHost, 0);
}

QString QqLoopback::RedirectAddress() const {
    // Valid only after Listen has succeeded, because serverPort is 0 until then.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(QLatin1String(kLandingPath));
}

void QqLoopback::OnConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    }
}

void QqLoopback::OnReadable(QTcpSocket* socket) {
    // A request can arrive in pieces; what came earlier is kept as a property on the socket and
    // joined with the new bytes.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    if (request.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    socket->setProperty("request", request);
    const qsizetype lineEnd = request.indexOf("\r\n");
    if (lineEnd < 0 || !request.contains("\r\n\r\n"))
        return;
    // A request line such as "GET /qq HTTP/1.1" gives three words, of which the second is the
    // target.
    const QList<QByteArray> words = request.left(lineEnd).split(' ');
    if (words.size() != 3 || words[0] != "GET") {
        Answer(socket, 405, Page(""));
        return;
    }
    const QByteArray target = words[1];
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    if (path == kLandingPath) {
        Answer(socket, 200, sync::QqLandingPage(kTokenPath));
        return;
    }
    // Closing the server does not end connections already open, so m_done turns away a second
    // token from one of them.
    if (path != kTokenPath || m_done) {
        Answer(socket, 404, Page(""));
        return;
    }
    const sync::QqRedirect r = sync::ReadQqRedirect(query.toStdString(), m_state);
    if (r.outcome == sync::QqRedirect::Outcome::WrongState) {
        // Not the answer to this sign-in: ignored, and the sign-in goes on waiting.
        Answer(socket, 400, Page(LoadLangText(2, lang::kMessage)));
        return;
    }
    // Set before the signals, whose handlers may run an event loop in which another request is
    // read.
    m_done = true;
    m_server->close();
    if (r.outcome == sync::QqRedirect::Outcome::Token) {
        Answer(socket, 200, Page(LoadLangText(70, lang::kPanel)));
        emit tokenReceived(QString::fromStdString(r.accessToken));
    } else {
        Answer(socket, 200, Page(LoadLangText(2, lang::kMessage)));
        emit failed();
    }
}

void QqLoopback::Answer(QTcpSocket* socket, int status, const std::string& body) {
    const char* reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : status == 404 ? "Not Found" : "Error";
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    socket->write(head.data(), static_cast<qint64>(head.size()));
    socket->write(body.data(), static_cast<qint64>(body.size()));
    // Qt sends the pending bytes before it disconnects; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

} // namespace velkin
