#include "server/serviced/ServiceConfig.h"

#include "server/common/ConfigFile.h"

namespace velkin::server {
namespace {

// A bracketed IPv6 address without a port has always got past the check that the port is
// written, and then listened on the sync server's port; kept, so that a configuration that
// starts this service today still starts it on the same port.
constexpr int kUnwrittenBracketedPort = 9358;

} // namespace

std::optional<ServiceConfig> LoadServiceConfig(const std::string& path, std::string& error, std::string& warnings) {
    const auto file = ConfigFile::Read(path, error);
    if (!file)
        return std::nullopt;
    ServiceConfig c;
    c.configDir = file->Folder();
    const auto settings = file->Settings("service");
    if (settings.empty()) {
        error = file->Fault("no [service] section");
        return std::nullopt;
    }
    for (const auto& [name, value] : settings) {
        if (name == "listen") {
            // The port must be written: the sync server's default is not this one's.
            if (value.find(':') == std::string::npos ||
                !ParseListenAddress(value, kUnwrittenBracketedPort, c.listenHost, c.listenPort)) {
                error = file->Fault("listen must be address:port, not \"" + value + "\"");
                return std::nullopt;
            }
        } else if (name == "certificate") {
            c.certificate = file->Absolute(value);
        } else if (name == "private_key") {
            c.privateKey = file->Absolute(value);
        } else if (name == "storage") {
            c.storage = value;
        } else if (name == "releases") {
            c.releases = file->Absolute(value);
        } else if (name == "public_url") {
            c.publicUrl = value;
            while (!c.publicUrl.empty() && c.publicUrl.back() == '/')
                c.publicUrl.pop_back();
        } else if (name == "release_key") {
            c.releaseKey = file->Absolute(value);
        } else if (name == "max_body_bytes") {
            if (!file->Number(name, value, 1024, 64ull << 20, c.maxBodyBytes, error))
                return std::nullopt;
        } else if (name == "threads") {
            if (!file->Number(name, value, 1, 1024, c.threads, error))
                return std::nullopt;
        } else {
            warnings += path + ": unknown setting \"" + name + "\" ignored\n";
        }
    }
    if (!c.storage.starts_with("sqlite:") || c.storage.size() <= 7) {
        error = file->Fault(
            "storage must be sqlite:PATH (for example storage = sqlite:/var/lib/velkin-serviced/service.db)");
        return std::nullopt;
    }
    c.storage = "sqlite:" + file->Absolute(c.storage.substr(7));
    if (c.releases.empty())
        c.releases = file->Absolute("releases");
    return c;
}

} // namespace velkin::server
