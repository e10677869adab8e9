/*
 * Hands one named action to the running copy over a local stream socket and turns the outcome into
 * an exit code. RunActionCommand checks the name against the action table before a socket is
 * opened; Deliver then connects to the path from InstanceSocketPath and sends the greeting
 * followed by the name. No reply is read, so exit code 0 means that the socket took the bytes, not
 * that the action has run.
 */
#include "app/ActionClient.h"

#include "app/ActionNames.h"
#include "base/UniqueFd.h"
#include "config/XdgPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace velkin {
namespace {

constexpr char kSocketName[] = "CInstanceChecker_MMF_Velkin";
constexpr std::string_view kActionOption = "--action";
// A running copy that does not accept or read within this time is hung; the key press must
// not hang with it.
constexpr int kTimeoutSeconds = 3;

enum class Delivery { Taken, NotRunning, NotTaken };

// The message ends with the connection, as the running copy reads it.
Delivery Deliver(std::string_view message) {
    const std::string path = InstanceSocketPath().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The closing null needs room too: where sun_path has 108 bytes, as on Linux, a path of 107
    // characters fits and one of 108 does not.
    if (path.size() >= sizeof address.sun_path)
        return Delivery::NotRunning; // no copy can listen on a path the system cannot bind
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return Delivery::NotTaken;
    // On a local socket the send time-out bounds connect() too, for a copy whose queue is full.
    const timeval limit{kTimeoutSeconds, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected;
    do {
        connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    // No file, a file nobody listens on, or a path through something that is no folder all mean
    // that no copy runs. Other errors, the time-out among them, mean that a copy may be there but
    // did not answer.
    if (connected != 0)
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR ? Delivery::NotRunning : Delivery::NotTaken;
    while (!message.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error return; without
        // it SIGPIPE would end the process. A send may take only part of the message, so the loop
        // goes on with the rest.
        const ssize_t sent = ::send(socket.get(), message.data(), message.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return Delivery::NotTaken;
        message.remove_prefix(static_cast<size_t>(sent));
    }
    return Delivery::Taken;
}

} // namespace

std::filesystem::path InstanceSocketPath() {
    std::error_code ec;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder = runtime ? runtime : "";
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        folder = PrivateTempFolder();
        std::filesystem::create_directories(folder, ec);
    }
    return folder / kSocketName;
}

bool IsActionCommand(std::span<const std::string> arguments) {
    return arguments.size() >= 2 && (arguments[1] == kActionOption || arguments[1].starts_with("--action="));
}

// A wrong number of arguments leaves the name empty, which no action has, so it ends in the usage
// text as well. For "--action=lock" the name starts at 8 + 1 = 9, just after the equals sign.
int RunActionCommand(std::span<const std::string> arguments) {
    std::string name;
    if (arguments.size() == 3 && arguments[1] == kActionOption)
        name = arguments[2];
    else if (arguments.size() == 2 && arguments[1].starts_with("--action="))
        name = arguments[1].substr(kActionOption.size() + 1);
    if (!ActionByName(name)) {
        std::string list;
        for (const std::string& known : ActionNames())
            list += "  " + known + "\n";
        const std::string what = name.empty() ? "no action named" : "unknown action \"" + name + "\"";
        std::fprintf(stderr,
                     "velkin: %s\nusage: velkin-action NAME, or velkin --action NAME, where NAME is one of:\n%s",
                     what.c_str(), list.c_str());
        return 2;
    }
    switch (Deliver(std::string(kActionGreeting) + name)) {
    case Delivery::Taken:
        return 0;
    case Delivery::NotRunning:
        std::fprintf(stderr, "velkin: Velkin is not running; start it first, then run the action again\n");
        return 1;
    case Delivery::NotTaken:
        break;
    }
    std::fprintf(stderr, "velkin: the running Velkin did not take the action\n");
    return 1;
}

} // namespace velkin
