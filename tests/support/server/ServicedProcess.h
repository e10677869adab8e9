#pragma once

#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace velkin::server::testing {

// A real velkin-serviced on loopback: its own folder with a test CA (dev-certificates), a
// release key pair (dev-release-key), a configuration and a SQLite storage. Started and
// stopped by process id; the destructor ends it with SIGTERM.
class ServicedProcess {
public:
    ServicedProcess();
    ~ServicedProcess();
    ServicedProcess(const ServicedProcess&) = delete;
    ServicedProcess& operator=(const ServicedProcess&) = delete;

    void Start();
    // SIGTERM; the exit status as waitpid gives it.
    int Stop();
    bool Alive() const;
    int Port() const { return m_port; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    const std::string& CaFile() const { return m_ca; }
    std::string ReleaseKey() const { return m_dir.File("keys/release.key"); }
    // The public half, base64 as a deployment names it.
    std::string ReleasePublicKey() const;
    std::string Dir() const { return m_dir.path().string(); }
    std::string Log() const;

    struct Result {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // Runs velkin-serviced --config FILE `args` with `input` on standard input.
    Result Command(const std::vector<std::string>& args, const std::string& input = {}) const;

private:
    TempDir m_dir;
    std::string m_ca;
    std::string m_config;
    pid_t m_pid = -1;
    int m_port = 0;
};

std::string ServicedPath();

// The payload pass phrase of this deployment, read from the key block of velkin-serviced.
std::string ServicePassPhrase();

} // namespace velkin::server::testing
