#include "platform/linux/X11WindowsProcess.h"

#include <array>
#include <limits.h>
#include <string_view>
#include <unistd.h>

namespace velkin {

ProcessImage ExecutableOfProcess(std::uint32_t pid) {
    if (pid == 0)
        return {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, PATH_MAX + 1> buffer{};
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    const bool usable = path.starts_with('/');
    return {std::move(path), usable};
}

bool IsLocalClientMachine(const std::string& clientMachine) {
    if (clientMachine.empty() || clientMachine == "localhost")
        return true;
    std::array<char, HOST_NAME_MAX + 1> host{};
    if (gethostname(host.data(), host.size() - 1) != 0)
        return true;
    const std::string_view own(host.data());
    if (clientMachine == own)
        return true;
    // One side may carry the domain and the other not.
    const auto shortName = [](std::string_view name) { return name.substr(0, name.find('.')); };
    return shortName(clientMachine) == shortName(own);
}

} // namespace velkin
