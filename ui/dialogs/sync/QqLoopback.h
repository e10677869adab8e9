#pragma once

#include <QObject>
#include <QString>

#include <string>

class QTcpServer;
class QTcpSocket;

namespace velkin {

// The receiver of a QQ sign-in on 127.0.0.1: it listens on a free port, serves the landing
// page at the redirect address and takes the token the page hands on, once, when its state is
// the one this sign-in made. It listens only until one answer has come.
class QqLoopback : public QObject {
    Q_OBJECT
public:
    explicit QqLoopback(QObject* parent = nullptr);
    ~QqLoopback() override;

    // False when no port could be opened.
    bool Listen();
    QString RedirectAddress() const;
    const std::string& State() const { return m_state; }

signals:
    void tokenReceived(const QString& accessToken);
    // QQ Connect refused, or the answer was not the one to this sign-in.
    void failed();

private:
    void OnConnection();
    void OnReadable(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, int status, const std::string& body);

    QTcpServer* m_server;
    std::string m_state;
    bool m_done = false;
};

} // namespace velkin
