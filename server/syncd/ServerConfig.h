#pragma once

#include "server/syncd/Accounts.h"
#include "server/syncd/QqConnect.h"

#include <cstddef>
#include <optional>
#include <string>

namespace velkin::server {

inline constexpr int kDefaultSyncPort = 9358;

// The [server] section of velkin-syncd's configuration file. Paths are made absolute
// against the file's folder.
struct ServerConfig {
    std::string listenHost = "0.0.0.0";
    int listenPort = kDefaultSyncPort;
    std::string certificate;
    std::string privateKey;
    std::string storage;   // "sqlite:PATH" or "postgresql://…"
    std::string configDir; // the folder relative paths count from
    size_t maxConnections = 256;
    size_t maxFrameBytes = size_t{64} << 20;
    unsigned timeoutSeconds = 60;
    unsigned maxLoginFailures = 5;
    unsigned loginCooldownSeconds = 900;
    size_t storageConnections = 16; // at most, to a database server; a run holds one
    bool reusePort = false;         // several processes listen on one port
    unsigned passwordHashIterations = kDefaultHashIterations; // of hashes that "user" commands make
    QqConnectConfig qq;             // the [qq] section; QQ sign-ins are refused without it
};

// Reads the file at `path`; nothing, with the reason in `error`, when it cannot be read or a
// value is wrong. Names this server does not know are reported in `warnings`.
std::optional<ServerConfig> LoadServerConfig(const std::string& path, std::string& error, std::string& warnings);

// "host:port", "host" (the sync server's port), "[v6-address]:port".
bool ParseListen(const std::string& text, std::string& host, int& port);

} // namespace velkin::server
