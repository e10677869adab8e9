#include "config/ConfigValues.h"

#include "config/Deployment.h"
#include "config/Profile.h"
#include "config/XdgPaths.h"

namespace velkin {
namespace {

// A database is a regular file (or a link to one); a pipe or device named in the profile would
// hang the open instead of failing it.
bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::string SyncServerHost() {
    const std::string host = GetProfileString(profile::kConfig, profile::kIP);
    return host.empty() ? BuiltinDeployment().syncHost : host;
}

int SyncServerPort() {
    return GetProfileInt(profile::kConfig, profile::kPort, BuiltinDeployment().syncPort);
}

DatabaseChoice ResolveDatabasePath() {
    const std::string stored = GetProfileString(profile::kConfig, profile::kDataBase);
    if (IsFile(stored))
        return {stored, true};
    if (!stored.empty())
        WriteProfileString(profile::kConfig, profile::kDataBase, "");
    const std::filesystem::path beside = DataFolder() / "db.velkin";
    return {beside, IsFile(beside)};
}

} // namespace velkin
