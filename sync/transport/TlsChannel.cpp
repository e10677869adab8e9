/*
 * Runs a TLS byte stream over a non-blocking socket and opens the TCP connections that such a
 * stream can be built on. Handshake, Send and Receive share one pattern: clear OpenSSL's error
 * queue, try the call, and if it could not finish, pass the SSL error to WaitFor, which polls
 * until a retry makes sense. WaitFor applies the shared deadline and cancel descriptor and leaves
 * its reason in m_error, so both should be set before the call they are meant to bound.
 */
#include "sync/transport/TlsChannel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace velkin::sync {
namespace {

// Takes the oldest queued error as the reason and drops the rest, so they cannot colour a later
// call. An empty queue means OpenSSL recorded nothing, which is reported as a closed connection.
std::string OpenSslError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return "connection closed";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

// Gives the time left in poll's terms: -1 waits without limit, 0 means expired. The cast
// truncates, so 0.4 ms left already counts as 0, and a very distant deadline is capped at INT_MAX
// instead of overflowing the int.
int MillisecondsUntil(TlsChannel::Clock::time_point deadline) {
    if (deadline == TlsChannel::Clock::time_point::max())
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TlsChannel::Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

} // namespace

TlsChannel::TlsChannel(ssl_st* ssl, int fd) : m_ssl(ssl), m_fd(fd) {
    const int flags = fcntl(m_fd.get(), F_GETFL, 0);
    fcntl(m_fd.get(), F_SETFL, flags | O_NONBLOCK);
    // Frames go out as one write; do not hold their last piece back.
    const int one = 1;
    setsockopt(m_fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TlsChannel::~TlsChannel() {
    // The SSL object goes first; m_fd, a member, is destroyed only after this body, so the
    // descriptor is still open while OpenSSL lets go of it.
    SSL_free(m_ssl);
}

bool TlsChannel::WaitFor(int sslError) {
    short events = 0;
    if (sslError == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (sslError == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else {
        m_error = sslError == SSL_ERROR_ZERO_RETURN ? "connection closed by the peer" : OpenSslError();
        return false;
    }
    // The cancel descriptor takes the second slot, and count leaves that slot out when none is
    // set.
    pollfd fds[2] = {{m_fd.get(), events, 0}, {m_cancelFd, POLLIN, 0}};
    const nfds_t count = m_cancelFd >= 0 ? 2 : 1;
    for (;;) {
        // Worked out anew on each round, so a signal that interrupts poll does not restart the
        // full time.
        const int timeout = MillisecondsUntil(m_deadline);
        if (timeout == 0) {
            m_error = "time limit reached";
            return false;
        }
        const int n = ::poll(fds, count, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            m_error = "time limit reached";
            return false;
        }
        // Looked at before success is reported, so cancellation wins when the socket is ready at
        // the same moment. An error or hang-up on the socket itself counts as ready: the repeated
        // TLS call then reports it.
        if (count == 2 && fds[1].revents) {
            m_error = "cancelled";
            return false;
        }
        return true;
    }
}

bool TlsChannel::Handshake(bool server) {
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so an entry left by earlier work
        // could turn a plain wait into a failure.
        ERR_clear_error();
        const int rc = server ? SSL_accept(m_ssl) : SSL_connect(m_ssl);
        if (rc == 1)
            return true;
        if (!WaitFor(SSL_get_error(m_ssl, rc)))
            return false;
    }
}

bool TlsChannel::Accept() {
    return Handshake(true);
}
bool TlsChannel::Connect() {
    return Handshake(false);
}

long TlsChannel::Send(const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        ERR_clear_error();
        size_t written = 0;
        // After a wait, sent is unchanged, so the retry passes the same pointer and length, as
        // OpenSSL by default requires of a repeated write.
        const int rc = SSL_write_ex(m_ssl, data + sent, size - sent, &written);
        if (rc == 1) {
            sent += written;
            continue;
        }
        if (!WaitFor(SSL_get_error(m_ssl, rc)))
            return -1;
    }
    return static_cast<long>(sent);
}

// Returns as soon as some bytes are there, possibly fewer than size. 0 means the peer sent its
// close notification, and -1 means failure with the reason in m_error.
long TlsChannel::Receive(char* data, size_t size) {
    for (;;) {
        ERR_clear_error();
        size_t got = 0;
        const int rc = SSL_read_ex(m_ssl, data, size, &got);
        if (rc == 1)
            return static_cast<long>(got);
        const int e = SSL_get_error(m_ssl, rc);
        if (e == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (!WaitFor(e))
            return -1;
    }
}

void TlsChannel::Shutdown() {
    ERR_clear_error();
    SSL_shutdown(m_ssl);
}

int ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    UniqueFd fd;
    // Tries the resolved addresses in order, IPv6 or IPv4, and stops at the first whose descriptor
    // survives the checks below.
    for (addrinfo* a = found; a && !fd; a = a->ai_next) {
        fd.reset(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd)
            continue;
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
            pollfd p{fd.get(), POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // errno is tested first, before poll can overwrite it. Writability only says that the
            // attempt has ended, so SO_ERROR is read to tell a connection from a refusal.
            if (errno != EINPROGRESS || ::poll(&p, 1, static_cast<int>(timeout.count())) != 1 ||
                getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                fd.reset();
        }
    }
    freeaddrinfo(found);
    return fd.release();
}

} // namespace velkin::sync
