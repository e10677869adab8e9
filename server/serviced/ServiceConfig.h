#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velkin::server {

// The [service] section of velkin-serviced's configuration file. Paths are made absolute
// against the file's folder.
struct ServiceConfig {
    std::string listenHost = "0.0.0.0";
    int listenPort = 443;
    std::string certificate;
    std::string privateKey;
    std::string storage;    // "sqlite:PATH"
    std::string releases;   // the folder release archives are kept and served from
    std::string publicUrl;  // how clients reach this service; https://<listen> when empty
    std::string releaseKey; // the Ed25519 private key that `release add` signs with
    std::string configDir;
    size_t maxBodyBytes = size_t{256} << 10;
    unsigned threads = 16;
};

std::optional<ServiceConfig> LoadServiceConfig(const std::string& path, std::string& error, std::string& warnings);

} // namespace velkin::server
