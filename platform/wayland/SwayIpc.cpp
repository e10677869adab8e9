#include "platform/wayland/SwayIpc.h"

#include "base/UniqueFd.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velkin {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 8;
// A layout tree of a busy desktop is a few hundred kilobytes; anything far larger is not sway.
constexpr std::uint32_t kLargestReply = 64u << 20;

using Clock = std::chrono::steady_clock;

// Waits for the socket to be ready for `events` until the deadline.
bool Ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool SendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!Ready(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!Ready(fd, POLLIN, deadline))
            return false;
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

SwayIpc SwayIpc::FromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    return SwayIpc(path ? path : "");
}

SwayIpc::SwayIpc(std::string socketPath, std::chrono::milliseconds limit)
    : m_path(std::move(socketPath)), m_limit(limit) {}

std::optional<std::string> SwayIpc::Request(Message type, const std::string& payload) const {
    sockaddr_un address{};
    if (m_path.empty() || m_path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    const auto deadline = Clock::now() + m_limit;
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS || !Ready(socket.get(), POLLOUT, deadline))
            return std::nullopt;
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return std::nullopt;
    }

    // The i3 IPC header: the magic, then the payload's length and the message type, both in
    // the machine's own byte order.
    std::string message(kMagic, sizeof(kMagic));
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto code = static_cast<std::uint32_t>(type);
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&code), 4);
    message += payload;
    if (!SendAll(socket.get(), message.data(), message.size(), deadline))
        return std::nullopt;

    char header[kHeaderSize];
    if (!ReceiveAll(socket.get(), header, sizeof(header), deadline) || std::memcmp(header, kMagic, sizeof(kMagic)) != 0)
        return std::nullopt;
    std::uint32_t replyLength = 0, replyType = 0;
    std::memcpy(&replyLength, header + sizeof(kMagic), 4);
    std::memcpy(&replyType, header + sizeof(kMagic) + 4, 4);
    if (replyType != code || replyLength > kLargestReply)
        return std::nullopt;
    std::string reply(replyLength, '\0');
    if (!ReceiveAll(socket.get(), reply.data(), reply.size(), deadline))
        return std::nullopt;
    return reply;
}

} // namespace velkin
