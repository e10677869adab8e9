#pragma once

#include "tests/store/TempDir.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace velkin::server::testing {

// A real velkin-syncd on loopback: its own folder with a test CA made by the program's
// dev-certificates command, a configuration, and the SQLite storage. Started and stopped by
// process id; the destructor ends it with SIGTERM and expects a clean exit.
class SyncdProcess {
public:
    struct Options {
        unsigned maxConnections = 64;
        size_t maxFrameBytes = size_t{32} << 20;
        unsigned timeoutSeconds = 30;
        unsigned maxLoginFailures = 100;
        unsigned loginCooldownSeconds = 600;
    };
    SyncdProcess();
    explicit SyncdProcess(Options options);
    ~SyncdProcess();
    SyncdProcess(const SyncdProcess&) = delete;
    SyncdProcess& operator=(const SyncdProcess&) = delete;

    // Starts the server and waits until it listens.
    void Start();
    // SIGTERM; the exit status (as waitpid gives it), or -1 when the server had to be killed
    // because it did not end within two minutes.
    int Stop();
    // SIGKILL, without waiting for anything of the server's.
    void Kill();
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    int Port() const { return m_port; }
    const std::string& CaFile() const { return m_ca; }
    const std::string& ConfigFile() const { return m_config; }
    std::string Dir() const { return m_dir.path().string(); }
    // Everything the server wrote to standard error, over all its starts.
    std::string Log() const;

    struct Result {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // Runs velkin-syncd with `args` (after "--config FILE" unless `withConfig` is false), with
    // VELKIN_SYNC_PASSWORD set to `passwordEnv` unless it is null, and `input` on standard input.
    Result Command(const std::vector<std::string>& args, const char* passwordEnv, const std::string& input = {},
                   bool withConfig = true) const;
    void AddUser(const std::string& email, const std::string& password) const;

private:
    TempDir m_dir;
    Options m_options;
    std::string m_ca;
    std::string m_config;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_starts = 0;
};

// The velkin-syncd program under test.
std::string SyncdPath();

} // namespace velkin::server::testing
