/*
 * Turns the configuration file into a ServerConfig, starting from the struct's defaults and
 * overwriting the settings that the file names. A value that cannot be used ends the load at once
 * with its reason in `error`, while an unknown name only adds a line to `warnings`, so a caller
 * may get both a configuration and warnings. Rules that do not hang on a single value are checked
 * after both sections have been read, since settings may come in any order.
 */
#include "server/syncd/ServerConfig.h"

#include "server/common/ConfigFile.h"

namespace velkin::server {

bool ParseListen(const std::string& text, std::string& host, int& port) {
    return ParseListenAddress(text, kDefaultSyncPort, host, port);
}

std::optional<ServerConfig> LoadServerConfig(const std::string& path, std::string& error, std::string& warnings) {
    const auto file = ConfigFile::Read(path, error);
    if (!file)
        return std::nullopt;
    ServerConfig c;
    c.configDir = file->Folder();
    const auto settings = file->Settings("server");
    // A section that is there but empty ends the load as well; it could not succeed anyway,
    // because storage has no default.
    if (settings.empty()) {
        error = file->Fault("no [server] section");
        return std::nullopt;
    }
    for (const auto& [name, value] : settings) {
        if (name == "listen") {
            if (!ParseListen(value, c.listenHost, c.listenPort)) {
                error = file->Fault("listen must be address:port, not \"" + value + "\"");
                return std::nullopt;
            }
        } else if (name == "certificate") {
            c.certificate = file->Absolute(value);
        } else if (name == "private_key") {
            c.privateKey = file->Absolute(value);
        } else if (name == "storage") {
            // Kept as written, unlike the two paths above, because the value may be a postgresql
            // address; configDir is handed on for a relative path in it.
            c.storage = value;
        } else if (name == "max_connections") {
            if (!file->Number(name, value, 1, 100000, c.maxConnections, error))
                return std::nullopt;
        } else if (name == "max_frame_bytes") {
            if (!file->Number(name, value, 4096, 0xFFFFFFFFull, c.maxFrameBytes, error))
                return std::nullopt;
        } else if (name == "timeout_seconds") {
            if (!file->Number(name, value, 1, 86400, c.timeoutSeconds, error))
                return std::nullopt;
        } else if (name == "max_login_failures") {
            if (!file->Number(name, value, 1, 1000, c.maxLoginFailures, error))
                return std::nullopt;
        } else if (name == "login_cooldown_seconds") {
            // Up to 604800 seconds, a week. SyncServer hands the value to LoginThrottle as its
            // cool-down.
            if (!file->Number(name, value, 1, 86400 * 7, c.loginCooldownSeconds, error))
                return std::nullopt;
        } else if (name == "reuse_port") {
            if (value == "yes" || value == "true" || value == "1") {
                c.reusePort = true;
            } else if (value == "no" || value == "false" || value == "0") {
                c.reusePort = false;
            } else {
                error = file->Fault("reuse_port must be yes or no");
                return std::nullopt;
            }
        } else if (name == "password_hash_iterations") {
            if (!file->Number(name, value, kMinHashIterations, kMaxHashIterations, c.passwordHashIterations, error))
                return std::nullopt;
        } else if (name == "storage_connections") {
            if (!file->Number(name, value, 1, 10000, c.storageConnections, error))
                return std::nullopt;
        } else {
            warnings += path + ": unknown setting \"" + name + "\" ignored\n";
        }
    }
    for (const auto& [name, value] : file->Settings("qq")) {
        if (name == "app_id") {
            c.qq.appId = value;
        } else if (name == "openid_url") {
            // rfind from position 0 can only match at the very start, so this is a prefix test. An
            // empty value passes and is left to the check of the pair below.
            if (!value.empty() && value.rfind("https://", 0) != 0 && value.rfind("http://", 0) != 0) {
                error = file->Fault("openid_url must be an http or https address");
                return std::nullopt;
            }
            c.qq.openIdUrl = value;
        } else {
            warnings += path + ": unknown setting \"" + name + "\" in [qq] ignored\n";
        }
    }
    // True when exactly one of the two is empty: app_id set without openid_url gives false != true
    // and fails, while both unset passes and leaves QQ sign-ins off.
    if (c.qq.appId.empty() != c.qq.openIdUrl.empty()) {
        error = file->Fault("[qq] needs both app_id and openid_url");
        return std::nullopt;
    }
    if (c.storage.empty()) {
        error = file->Fault("storage is not set (for example storage = sqlite:/var/lib/velkin-syncd/sync.db or "
                            "storage = postgresql://velkin@db.example.org/velkin)");
        return std::nullopt;
    }
    // An empty certificate or private_key gets through to here; SyncServer::Listen reports it when
    // OpenSSL cannot load the file.
    return c;
}

} // namespace velkin::server
