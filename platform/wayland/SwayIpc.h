#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velkin {

// A client of sway's IPC socket (the i3 IPC message format). Each request opens its own
// connection, so a compositor that restarted is found again; a request that is not answered
// within the time limit reads as no answer.
class SwayIpc {
public:
    enum class Message : std::uint32_t { RunCommand = 0, GetTree = 4 };

    // The socket named by SWAYSOCK; an empty path is no compositor to ask.
    static SwayIpc FromEnvironment();
    explicit SwayIpc(std::string socketPath, std::chrono::milliseconds limit = std::chrono::milliseconds(500));

    bool Available() const { return !m_path.empty(); }
    // The reply's payload, or nothing when the socket does not answer in time.
    std::optional<std::string> Request(Message type, const std::string& payload = {}) const;

private:
    std::string m_path;
    std::chrono::milliseconds m_limit;
};

} // namespace velkin
