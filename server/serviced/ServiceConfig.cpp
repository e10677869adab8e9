#include "server/serviced/ServiceConfig.h"

#include "config/IniDocument.h"
#include "server/syncd/ServerConfig.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkin::server {
namespace {

namespace fs = std::filesystem;

std::string Absolute(const std::string& dir, const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute())
        return path;
    return (fs::path(dir) / path).lexically_normal().string();
}

} // namespace

std::optional<ServiceConfig> LoadServiceConfig(const std::string& path, std::string& error, std::string& warnings) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const IniDocument ini(text.str());
    ServiceConfig c;
    c.configDir = fs::absolute(fs::path(path)).parent_path().string();
    const auto entries = ini.Entries("service");
    if (entries.empty()) {
        error = path + ": no [service] section";
        return std::nullopt;
    }
    for (const auto& entry : entries) {
        // Named, not a structured binding: the lambda below captures it, which clang 14 refuses.
        const std::string& value = entry.second;
        std::string name = entry.first;
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto number = [&](unsigned long long min, unsigned long long max, auto& field) {
            unsigned long long v = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec != std::errc() || end != value.data() + value.size() || v < min || v > max) {
                error =
                    path + ": " + name + " must be a number from " + std::to_string(min) + " to " + std::to_string(max);
                return false;
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(v);
            return true;
        };
        if (name == "listen") {
            // The port must be written: the sync server's default is not this one's.
            if (value.find(':') == std::string::npos || !ParseListen(value, c.listenHost, c.listenPort)) {
                error = path + ": listen must be address:port, not \"" + value + "\"";
                return std::nullopt;
            }
        } else if (name == "certificate") {
            c.certificate = Absolute(c.configDir, value);
        } else if (name == "private_key") {
            c.privateKey = Absolute(c.configDir, value);
        } else if (name == "storage") {
            c.storage = value;
        } else if (name == "releases") {
            c.releases = Absolute(c.configDir, value);
        } else if (name == "public_url") {
            c.publicUrl = value;
            while (!c.publicUrl.empty() && c.publicUrl.back() == '/')
                c.publicUrl.pop_back();
        } else if (name == "release_key") {
            c.releaseKey = Absolute(c.configDir, value);
        } else if (name == "max_body_bytes") {
            if (!number(1024, 64ull << 20, c.maxBodyBytes))
                return std::nullopt;
        } else if (name == "threads") {
            if (!number(1, 1024, c.threads))
                return std::nullopt;
        } else {
            warnings += path + ": unknown setting \"" + name + "\" ignored\n";
        }
    }
    if (!c.storage.starts_with("sqlite:") || c.storage.size() <= 7) {
        error =
            path + ": storage must be sqlite:PATH (for example storage = sqlite:/var/lib/velkin-serviced/service.db)";
        return std::nullopt;
    }
    c.storage = "sqlite:" + Absolute(c.configDir, c.storage.substr(7));
    if (c.releases.empty())
        c.releases = Absolute(c.configDir, "releases");
    return c;
}

} // namespace velkin::server
