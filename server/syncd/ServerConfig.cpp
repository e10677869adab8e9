#include "server/syncd/ServerConfig.h"

#include "config/IniDocument.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkin::server {
namespace {

namespace fs = std::filesystem;

bool ParseNumber(const std::string& text, unsigned long long min, unsigned long long max, unsigned long long& out) {
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

std::string Absolute(const std::string& dir, const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute())
        return path;
    return (fs::path(dir) / path).lexically_normal().string();
}

} // namespace

bool ParseListen(const std::string& text, std::string& host, int& port) {
    std::string h = text;
    std::string p;
    if (!h.empty() && h.front() == '[') {
        const size_t close = h.find(']');
        if (close == std::string::npos)
            return false;
        p = h.substr(close + 1);
        h = h.substr(1, close - 1);
        if (!p.empty() && p.front() != ':')
            return false;
        if (!p.empty())
            p.erase(0, 1);
    } else if (const size_t colon = h.rfind(':'); colon != std::string::npos) {
        if (h.find(':') != colon)
            return false; // a bare IPv6 address needs brackets
        p = h.substr(colon + 1);
        h = h.substr(0, colon);
    }
    unsigned long long number = kDefaultSyncPort;
    if (!p.empty() && !ParseNumber(p, 0, 65535, number))
        return false;
    if (h.empty())
        return false;
    host = h;
    port = static_cast<int>(number);
    return true;
}

std::optional<ServerConfig> LoadServerConfig(const std::string& path, std::string& error, std::string& warnings) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const IniDocument ini(text.str());
    ServerConfig c;
    c.configDir = fs::absolute(fs::path(path)).parent_path().string();
    const auto entries = ini.Entries("server");
    if (entries.empty()) {
        error = path + ": no [server] section";
        return std::nullopt;
    }
    for (const auto& entry : entries) {
        // Named, not a structured binding: the lambda below captures it, which clang 14 refuses.
        const std::string& value = entry.second;
        std::string name = entry.first;
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        unsigned long long n = 0;
        const auto number = [&](unsigned long long min, unsigned long long max) {
            if (ParseNumber(value, min, max, n))
                return true;
            error = path + ": " + name + " must be a number from " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        };
        if (name == "listen") {
            if (!ParseListen(value, c.listenHost, c.listenPort)) {
                error = path + ": listen must be address:port, not \"" + value + "\"";
                return std::nullopt;
            }
        } else if (name == "certificate") {
            c.certificate = Absolute(c.configDir, value);
        } else if (name == "private_key") {
            c.privateKey = Absolute(c.configDir, value);
        } else if (name == "storage") {
            c.storage = value;
        } else if (name == "max_connections") {
            if (!number(1, 100000))
                return std::nullopt;
            c.maxConnections = n;
        } else if (name == "max_frame_bytes") {
            if (!number(4096, 0xFFFFFFFFull))
                return std::nullopt;
            c.maxFrameBytes = n;
        } else if (name == "timeout_seconds") {
            if (!number(1, 86400))
                return std::nullopt;
            c.timeoutSeconds = static_cast<unsigned>(n);
        } else if (name == "max_login_failures") {
            if (!number(1, 1000))
                return std::nullopt;
            c.maxLoginFailures = static_cast<unsigned>(n);
        } else if (name == "login_cooldown_seconds") {
            if (!number(1, 86400 * 7))
                return std::nullopt;
            c.loginCooldownSeconds = static_cast<unsigned>(n);
        } else if (name == "reuse_port") {
            if (value == "yes" || value == "true" || value == "1") {
                c.reusePort = true;
            } else if (value == "no" || value == "false" || value == "0") {
                c.reusePort = false;
            } else {
                error = path + ": reuse_port must be yes or no";
                return std::nullopt;
            }
        } else if (name == "password_hash_iterations") {
            if (!number(kMinHashIterations, kMaxHashIterations))
                return std::nullopt;
            c.passwordHashIterations = static_cast<unsigned>(n);
        } else if (name == "storage_connections") {
            if (!number(1, 10000))
                return std::nullopt;
            c.storageConnections = n;
        } else {
            warnings += path + ": unknown setting \"" + name + "\" ignored\n";
        }
    }
    for (const auto& [written, value] : ini.Entries("qq")) {
        std::string name = written;
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name == "app_id") {
            c.qq.appId = value;
        } else if (name == "openid_url") {
            if (!value.empty() && value.rfind("https://", 0) != 0 && value.rfind("http://", 0) != 0) {
                error = path + ": openid_url must be an http or https address";
                return std::nullopt;
            }
            c.qq.openIdUrl = value;
        } else {
            warnings += path + ": unknown setting \"" + name + "\" in [qq] ignored\n";
        }
    }
    if (c.qq.appId.empty() != c.qq.openIdUrl.empty()) {
        error = path + ": [qq] needs both app_id and openid_url";
        return std::nullopt;
    }
    if (c.storage.empty()) {
        error = path + ": storage is not set (for example storage = sqlite:/var/lib/velkin-syncd/sync.db or "
                       "storage = postgresql://velkin@db.example.org/velkin)";
        return std::nullopt;
    }
    return c;
}

} // namespace velkin::server
