#pragma once

#include "tests/support/TempDir.h"
#include "tests/support/server/TestPostgres.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace velkin::server::testing {

// The storage backends every server test runs against.
enum class Backend { Sqlite, Postgres };
inline const auto kBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// A real velkin-syncd on loopback: its own folder with a test CA made by the program's
// dev-certificates command, a configuration, and its storage: a SQLite file in the folder, or
// a PostgreSQL database of its own in the test cluster (with its schema made by `migrate`),
// or a storage another server uses too. Started and stopped by process id; the destructor
// ends it with SIGTERM and expects a clean exit.
class SyncdProcess {
public:
    struct Options {
        Backend backend = Backend::Sqlite;
        // A storage setting to use instead of a storage of this server's own.
        std::string storage;
        unsigned maxConnections = 64;
        size_t maxFrameBytes = size_t{32} << 20;
        unsigned timeoutSeconds = 30;
        unsigned maxLoginFailures = 100;
        unsigned loginCooldownSeconds = 600;
        unsigned storageConnections = 8;
        int listenPort = 0; // 0: any free port
        bool reusePort = false;
        // The cost of the hashes its "user" commands make: the least the server takes, since a
        // sign-in checks the hash, and 600,000 iterations cost seconds under the sanitizers.
        // 0 leaves the setting out, so the server's own default holds.
        unsigned passwordHashIterations = 1000;
        std::string extraConfig; // sections after [server]
    };
    SyncdProcess();
    explicit SyncdProcess(Options options);
    explicit SyncdProcess(Backend backend);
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
    // The storage setting, as the configuration names it.
    const std::string& Storage() const { return m_storage; }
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
    std::unique_ptr<TestDatabase> m_database;
    std::string m_storage;
    std::string m_ca;
    std::string m_config;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_starts = 0;
};

// The velkin-syncd program under test.
std::string SyncdPath();

} // namespace velkin::server::testing
