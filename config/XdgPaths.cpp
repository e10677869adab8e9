/*
 * Builds each path from a base folder named by the environment, or from the home folder when that
 * value does not serve, and appends the program's own names. The home folder is looked up only in
 * the second case.
 */
#include "config/XdgPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velkin {
namespace {

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry also gives 0, with found left null, so both are tested. pw_dir
    // points into buffer; returning a path copies it in time.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// The XDG rule: an unset, empty or relative value means the default below the home folder.
std::filesystem::path BaseFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return HomeFolder() / fallback;
}

} // namespace

std::filesystem::path ProfileFolder() {
    return BaseFolder("XDG_CONFIG_HOME", ".config") / "Velkin";
}

std::filesystem::path ProfilePath() {
    return ProfileFolder() / "Velkin.ini";
}

std::filesystem::path UpdaterStatePath() {
    return ProfileFolder() / "updater.ini";
}

std::filesystem::path DataFolder() {
    return BaseFolder("XDG_DATA_HOME", ".local/share") / "Velkin";
}

std::filesystem::path PrivateTempFolder() {
    return BaseFolder("XDG_CACHE_HOME", ".cache") / "Velkin" / "tmp";
}

} // namespace velkin
