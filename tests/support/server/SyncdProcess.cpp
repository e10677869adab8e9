/*
 * Runs velkin-syncd as a child process for tests, over SQLite or PostgreSQL. The constructor
 * settles the storage, has the program make certificates, writes the configuration and, for
 * PostgreSQL, runs `migrate`; after that Start can launch the server. Start polls the log for the
 * port, and Stop or Kill ends the process and sets m_pid to -1, so the same object can be started
 * again on the same storage. Command runs the program to its end for one-off tasks, and the
 * constructor and AddUser are built on it.
 */
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/Slurp.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velkin::server::testing {
namespace {

using velkin::testing::Slurp;

// Starts `argv` with standard input, output and error on the given files (empty: inherited);
// `extraEnv` entries are added to this process's environment.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& in,
            const std::string& out, const std::string& err) {
    // The actions are carried out in the child in the order they are added, so this process keeps
    // its own standard streams.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With one file for both streams, error becomes a duplicate of output and shares its file
    // offset. Two separate opens would each write from their own offset and overwrite each other's
    // text.
    if (!err.empty() && err == out)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    // An inherited password is left out: a command given none must see none, and one given its own
    // must not find two entries. The prefix compared is 21 characters long, with the "=", so a
    // longer variable name that starts the same is kept.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 21) != "VELKIN_SYNC_PASSWORD=")
            envText.emplace_back(*e);
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    // The pointers are taken after envText has its final size; growing it later could move the
    // strings and leave them dangling.
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::string SyncdPath() {
    return VELKIN_SYNCD_PATH;
}

// Names the instances of the parameterized tests; GoogleTest takes just letters, digits and
// underscores in such a name.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

SyncdProcess::SyncdProcess() : SyncdProcess(Options{}) {}

// The options not named here keep their defaults.
SyncdProcess::SyncdProcess(Backend backend) : SyncdProcess(Options{.backend = backend}) {}

SyncdProcess::SyncdProcess(Options options) : m_options(options) {
    m_storage = m_options.storage;
    // An explicit storage setting wins over the backend, and then no database is made here or
    // dropped at the end.
    if (m_storage.empty() && m_options.backend == Backend::Postgres) {
        m_database = std::make_unique<TestDatabase>();
        m_storage = m_database->Uri();
    } else if (m_storage.empty()) {
        m_storage = "sqlite:sync.db";
    }
    // Runs without --config, since the configuration is not written yet and m_config is still
    // empty.
    const Result certs = Command({"dev-certificates", m_dir.File("certs")}, nullptr, {}, false);
    if (certs.exitCode != 0)
        throw std::runtime_error("dev-certificates failed: " + certs.err);
    m_ca = m_dir.File("certs/ca.pem");
    m_config = m_dir.File("syncd.ini");
    std::ofstream ini(m_config);
    ini << "[server]\n"
        << "listen = 127.0.0.1:" << m_options.listenPort << "\n"
        << "reuse_port = " << (m_options.reusePort ? "yes" : "no") << "\n"
        << "certificate = certs/server.pem\n"
        << "private_key = certs/server.key\n"
        << "storage = " << m_storage << "\n"
        << "storage_connections = " << m_options.storageConnections << "\n"
        << "max_connections = " << m_options.maxConnections << "\n"
        << "max_frame_bytes = " << m_options.maxFrameBytes << "\n"
        << "timeout_seconds = " << m_options.timeoutSeconds << "\n"
        << "max_login_failures = " << m_options.maxLoginFailures << "\n"
        << "login_cooldown_seconds = " << m_options.loginCooldownSeconds << "\n";
    // At 0 the line is left out altogether, since writing 0 would set a value instead of leaving
    // the server's default.
    if (m_options.passwordHashIterations != 0)
        ini << "password_hash_iterations = " << m_options.passwordHashIterations << "\n";
    // Comes last, because a section opened here would take in any [server] settings written after
    // it.
    ini << m_options.extraConfig;
    // Closed by hand so that the text is on disk before `migrate` reads it below.
    ini.close();
    // The test is on the setting and not on the backend, so a PostgreSQL storage given through the
    // options is migrated as well.
    if (m_storage.starts_with("postgresql:")) {
        const Result migrated = Command({"migrate"}, nullptr);
        if (migrated.exitCode != 0)
            throw std::runtime_error("migrate failed: " + migrated.err);
    }
}

SyncdProcess::~SyncdProcess() {
    if (m_pid > 0)
        Stop();
    m_database.reset(); // after the server, whose connections it would otherwise cut
}

void SyncdProcess::Start() {
    // Each start has its own file: the second writes log.2, so the port line of the first in log.1
    // cannot be taken for its own.
    const std::string log = m_dir.File("log." + std::to_string(++m_starts));
    m_pid = Spawn({SyncdPath(), "--config", m_config}, {}, "/dev/null", log, log);
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        std::smatch m;
        const std::string text = Slurp(log);
        if (std::regex_search(text, m, listening)) {
            m_port = std::stoi(m[1]);
            return;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has already collected the child, so its pid may be given to another process;
            // clearing it keeps Stop and Kill from signalling that one.
            m_pid = -1;
            throw std::runtime_error("velkin-syncd ended at start: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child is still running at this point; m_pid stays set so that the destructor can stop
    // it.
    throw std::runtime_error("velkin-syncd does not listen: " + Slurp(log));
}

int SyncdProcess::Stop() {
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    // A server that does not end on SIGTERM fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    // Goes on while the child runs (0) or a signal interrupted the call; the child's pid ends the
    // loop with `status` filled in.
    for (pid_t r; (r = waitpid(m_pid, &status, WNOHANG)) == 0 || (r < 0 && errno == EINTR);) {
        if (std::chrono::steady_clock::now() > until) {
            kill(m_pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait needs no deadline; it collects the child,
            // which would otherwise stay a zombie.
            Wait(m_pid);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    return status;
}

void SyncdProcess::Kill() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    Wait(m_pid);
    m_pid = -1;
}

std::string SyncdProcess::Log() const {
    std::string all;
    // m_starts counts from 1, so the logs are joined in the order of the starts; before the first
    // start the result is empty.
    for (int i = 1; i <= m_starts; ++i)
        all += Slurp(m_dir.File("log." + std::to_string(i)));
    return all;
}

SyncdProcess::Result SyncdProcess::Command(const std::vector<std::string>& args, const char* passwordEnv,
                                           const std::string& input, bool withConfig) const {
    // One counter for the whole process: each call has its own files, such as command.7.in,
    // command.7.out and command.7.err, and commands run from several threads do not mix their
    // output.
    static std::atomic<int> counter{0};
    const std::string base = m_dir.File("command." + std::to_string(++counter));
    std::ofstream(base + ".in", std::ios::binary) << input;
    std::vector<std::string> argv{SyncdPath()};
    if (withConfig) {
        argv.push_back("--config");
        argv.push_back(m_config);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (passwordEnv)
        env.push_back(std::string("VELKIN_SYNC_PASSWORD=") + passwordEnv);
    const pid_t pid = Spawn(argv, env, base + ".in", base + ".out", base + ".err");
    const int status = Wait(pid);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(base + ".out"), Slurp(base + ".err")};
}

void SyncdProcess::AddUser(const std::string& email, const std::string& password) const {
    // The password travels in the environment, which keeps it out of the argument list.
    const Result r = Command({"user", "add", email}, password.c_str());
    if (r.exitCode != 0)
        throw std::runtime_error("user add " + email + ": " + r.err);
}

} // namespace velkin::server::testing
