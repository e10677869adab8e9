/*
 * Listens on one socket and gives each TLS connection a thread of its own, on which a SyncSession
 * runs once the handshake is done. Listen must succeed before Serve, which loops over poll until
 * the stop eventfd or the caller's descriptor becomes readable. The same eventfd is each channel's
 * cancel descriptor, so one write stops the loop and the connections alike. m_mutex guards the
 * count of active connections, the thread table and the list of ended threads; a connection thread
 * reports its own end there, and the Serve thread joins it.
 */
#include "server/syncd/SyncServer.h"

#include "server/common/Log.h"
#include "server/common/StopSignals.h"
#include "sync/transport/TlsChannel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace velkin::server {
namespace {

using Clock = std::chrono::steady_clock;

// How long credentials verified the slow way stay quick to check.
constexpr std::chrono::seconds kCredentialLifetime{600};

std::string LastOpenSslError() {
    // Takes the earliest error in this thread's queue, usually the cause, and drops the rest so
    // that they cannot show up in a later message.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

void AddressText(const sockaddr_storage& a, std::string& address, std::string& peer) {
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    // The bare address is what LoginThrottle counts failures under. The port may differ with each
    // connection, so it goes only into peer, the name used in the log; for IPv6 that reads like
    // [::1]:9358.
    address = host;
    peer = a.ss_family == AF_INET6 ? "[" + address + "]:" + port : address + ":" + port;
}

} // namespace

// m_throttle holds a mutex and cannot be copied, so m_services refers to the member itself; it and
// m_credentials must stay declared before m_services in the class.
SyncServer::SyncServer(const ServerConfig& config, SyncStorage& storage, const KeyMaterial& keyMaterial,
                       std::string keySalt)
    : m_config(config), m_credentials(kCredentialLifetime),
      m_throttle(
          config.maxLoginFailures, std::chrono::seconds(config.loginCooldownSeconds), [] { return Clock::now(); },
          storage.LoginFailures()),
      m_services{storage,
                 m_throttle,
                 m_credentials,
                 keyMaterial,
                 std::move(keySalt),
                 config.maxFrameBytes,
                 std::chrono::seconds(config.timeoutSeconds),
                 config.qq},
      m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SyncServer::~SyncServer() {
    SSL_CTX_free(m_context);
}

bool SyncServer::Listen(std::string& error) {
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        error = "no TLS context: " + LastOpenSslError();
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(m_context, m_config.certificate.c_str()) != 1) {
        error = "certificate " + m_config.certificate + ": " + LastOpenSslError();
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(m_context, m_config.privateKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_context) != 1) {
        error = "private key " + m_config.privateKey + ": " + LastOpenSslError();
        return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc =
        getaddrinfo(m_config.listenHost.c_str(), std::to_string(m_config.listenPort).c_str(), &hints, &found);
    if (rc != 0) {
        error = "listen address " + m_config.listenHost + ": " + gai_strerror(rc);
        return false;
    }
    for (addrinfo* a = found; a && !m_listen; a = a->ai_next) {
        // Non-blocking, so that a connection that goes away between poll and accept cannot
        // hold the loop (and with it SIGTERM) in accept.
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd)
            continue;
        const int one = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Processes of one user may then all listen here, and the kernel spreads new
        // connections over them.
        if (m_config.reusePort)
            setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.get(), 128) == 0) {
            m_listen = std::move(fd);
        } else {
            error = std::string("cannot listen on ") + m_config.listenHost + ":" + std::to_string(m_config.listenPort) +
                    ": " + std::strerror(errno);
        }
    }
    freeaddrinfo(found);
    if (!m_listen)
        return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks the socket for its real address, so that with port 0 both Port() and the log show the
    // one the kernel picked.
    getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    std::string address;
    std::string text;
    AddressText(bound, address, text);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    LogLine("listening on " + text);
    return true;
}

void SyncServer::Stop() {
    // Serve never reads the counter back, so the eventfd stays readable for the channels after the
    // loop has ended.
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_stop.get(), &one, sizeof one);
}

void SyncServer::Serve(int stopFd) {
    pollfd fds[3] = {{m_listen.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        JoinEnded();
        // With stopFd at -1 only two entries are polled, and fds[2].revents keeps its initial 0,
        // so the test for it below does not fire.
        const int n = ::poll(fds, stopFd >= 0 ? 3 : 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (fds[2].revents & POLLIN) {
            TakeStopSignal(stopFd);
            // The signal wakes only this loop; Stop passes it on to the connections.
            Stop();
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        UniqueFd fd(::accept4(m_listen.get(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
        if (!fd) {
            // The waiting connection stays queued and keeps the listener readable, so without the
            // pause the loop would spin until a descriptor or memory came free.
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
                LogLine(std::string("accept: ") + std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        std::string address;
        std::string peer;
        AddressText(from, address, peer);
        {
            std::lock_guard lock(m_mutex);
            // With a limit of 256, the 257th connection at one time is closed before any TLS work.
            // The slot is taken here, on the Serve thread, and given back by Connection.
            if (m_active >= m_config.maxConnections) {
                fd.reset();
                LogLine(peer + ": closed, " + std::to_string(m_active) + " connections already");
                continue;
            }
            ++m_active;
        }
        try {
            // Registered before it can end, so that its end finds it.
            std::lock_guard lock(m_mutex);
            // A thread that cannot be made takes the descriptor with it: the lambda that owns
            // it goes before the handler below runs.
            std::thread thread([this, fd = std::move(fd), address, peer]() mutable {
                Connection(std::move(fd), std::move(address), std::move(peer));
            });
            m_threads.emplace(thread.get_id(), std::move(thread));
        } catch (const std::system_error& e) {
            LogLine(peer + ": no thread for the connection: " + e.what());
            // Unwinding has already released the lock taken in the try block, so taking the mutex
            // again cannot deadlock. Connection never ran, so its slot is given back here.
            std::lock_guard lock(m_mutex);
            --m_active;
        }
    }
    m_listen.reset();
    {
        std::unique_lock lock(m_mutex);
        // Connection lowers the count and lists its thread under one lock, so once the count is 0
        // every unjoined thread is in m_endedThreads for the JoinEnded below.
        m_ended.wait(lock, [&] { return m_active == 0; });
    }
    // Joined, not just ended: a thread's own clean-up (the TLS library's per-thread state)
    // is done before the server's owner goes on to exit.
    JoinEnded();
    LogLine("stopped");
}

void SyncServer::JoinEnded() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_mutex);
        for (const std::thread::id id : m_endedThreads) {
            const auto it = m_threads.find(id);
            if (it != m_threads.end()) {
                ended.push_back(std::move(it->second));
                m_threads.erase(it);
            }
        }
        m_endedThreads.clear();
    }
    // Joined with the mutex released, so that other connections can record their end meanwhile.
    for (std::thread& t : ended)
        t.join();
}

void SyncServer::Connection(UniqueFd fd, std::string address, std::string peer) {
    {
        // The inner block destroys the session and the channel before the count drops, since they
        // use m_services and m_context, which may go once Serve has returned.
        SSL* ssl = SSL_new(m_context);
        if (ssl && SSL_set_fd(ssl, fd.get()) == 1) {
            sync::TlsChannel channel(ssl, fd.release()); // the channel closes it from here on
            channel.SetCancelDescriptor(m_stop.get());
            // Covers the handshake: with the default of 60 seconds, a client has that long to
            // finish it. The session then moves the deadline on for each frame.
            channel.SetDeadline(Clock::now() + m_services.timeout);
            if (channel.Accept()) {
                SyncSession session(
                    m_services, channel, [&](Clock::time_point deadline) { channel.SetDeadline(deadline); }, address,
                    peer);
                session.Run();
                channel.Shutdown();
            } else {
                LogLine(peer + ": TLS handshake failed: " + channel.Error());
            }
        } else {
            SSL_free(ssl);
            fd.reset();
        }
    }
    // The last thing this thread does with the server: Serve may return right after.
    std::lock_guard lock(m_mutex);
    --m_active;
    m_endedThreads.push_back(std::this_thread::get_id());
    m_ended.notify_all();
}

} // namespace velkin::server
