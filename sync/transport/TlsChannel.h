#pragma once

#include "base/UniqueFd.h"
#include "sync/protocol/SyncFrame.h"

#include <chrono>
#include <string>

struct ssl_st;

namespace velkin::sync {

// A sync connection: TLS over a TCP socket, as a ByteChannel. The socket is non-blocking and
// every wait is bounded by the channel's deadline, so a peer that stalls, or sends one byte a
// minute, cannot hold the connection longer than its time allows. A second descriptor may be
// given whose readiness cancels every wait (a server that is stopping).
class TlsChannel : public ByteChannel {
public:
    using Clock = std::chrono::steady_clock;

    // Takes ownership of `ssl` (already tied to `fd`) and of `fd`.
    TlsChannel(ssl_st* ssl, int fd);
    ~TlsChannel() override;
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    void SetDeadline(Clock::time_point deadline) { m_deadline = deadline; }
    void SetCancelDescriptor(int fd) { m_cancelFd = fd; }

    // The TLS handshake as server (accept) or client (connect); false on failure, time-out
    // or cancellation, with the reason in Error().
    bool Accept();
    bool Connect();

    long Send(const char* data, size_t size) override;
    long Receive(char* data, size_t size) override;

    // Sends the TLS close notification without waiting for the peer's.
    void Shutdown();

    const std::string& Error() const { return m_error; }
    ssl_st* Ssl() const { return m_ssl; }
    int Descriptor() const { return m_fd.get(); }

private:
    // Waits until the socket is ready for what OpenSSL asked (`sslError`); false when the
    // deadline passed, the wait was cancelled, or the error is not a wait.
    bool WaitFor(int sslError);
    bool Handshake(bool server);

    ssl_st* m_ssl;
    UniqueFd m_fd;
    int m_cancelFd = -1;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::string m_error;
};

// Makes a TCP socket connected to host:port, non-blocking; -1 on failure.
int ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout);

} // namespace velkin::sync
