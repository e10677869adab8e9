/*
 * Runs velkin-serviced as a child process for tests and keeps its files in one temporary folder.
 * The constructor has the program make certificates and a release key there, then writes the
 * configuration. Start launches the server and learns its port by polling its log; Stop ends it
 * and collects its status. m_pid links these calls: Start sets it and Stop puts it back to -1.
 * Command runs the same program to its end with the same configuration, beside a started server or
 * without one.
 */
#include "tests/support/server/ServicedProcess.h"

#include "store/keys/KeyMaterial.h"
#include "tests/support/Slurp.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// argv[0] has to be a path, since posix_spawn does not search PATH. The output files are opened
// with O_TRUNC, so a later run replaces what an earlier one left.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into the strings of `argv`, which outlive the call; the list must end with
    // a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno. The file actions are already
    // destroyed here, so the throw leaks nothing.
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    // A signal handled in this process can interrupt waitpid before the child has ended; the wait
    // then starts again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::string ServicedPath() {
    return VELKIN_SERVICED_PATH;
}

std::string ServicePassPhrase() {
    const auto material = ReadKeyBlock(ServicedPath());
    if (!material)
        throw std::runtime_error("velkin-serviced carries no key block");
    return material->dbKeyPassphrase;
}

ServicedProcess::ServicedProcess() {
    for (const auto& [command, dir] : {std::pair{"dev-certificates", "certs"}, std::pair{"dev-release-key", "keys"}}) {
        const std::string log = m_dir.File(std::string(command) + ".log");
        const int status = Wait(Spawn({ServicedPath(), command, m_dir.File(dir)}, "/dev/null", log, log));
        // WEXITSTATUS has a meaning just for a normal exit, so WIFEXITED is asked first; a command
        // ended by a signal counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(std::string(command) + " failed: " + Slurp(log));
    }
    m_ca = m_dir.File("certs/ca.pem");
    m_config = m_dir.File("serviced.ini");
    // Port 0 lets the system pick a free port, so servers of parallel tests do not collide. The
    // unnamed stream is closed at the end of the statement, so the file is complete before Start.
    std::ofstream(m_config) << "[service]\n"
                            << "listen = 127.0.0.1:0\n"
                            << "certificate = certs/server.pem\n"
                            << "private_key = certs/server.key\n"
                            << "storage = sqlite:service.db\n"
                            << "releases = releases\n"
                            << "release_key = keys/release.key\n"
                            << "max_body_bytes = 65536\n";
}

ServicedProcess::~ServicedProcess() {
    if (m_pid > 0)
        Stop();
}

void ServicedProcess::Start() {
    const std::string log = m_dir.File("log");
    m_pid = Spawn({ServicedPath(), "--config", m_config}, "/dev/null", log, log);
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
        // WNOHANG returns 0 at once while the child runs. Its pid back means it ended and has been
        // collected, so m_pid is cleared to keep the destructor from signalling it.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("velkin-serviced ended at start: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // m_pid stays set here: the child still runs, and the destructor stops it.
    throw std::runtime_error("velkin-serviced does not listen: " + Slurp(log));
}

bool ServicedProcess::Alive() const {
    int status = 0;
    return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
}

int ServicedProcess::Stop() {
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    const int status = Wait(m_pid);
    m_pid = -1;
    return status;
}

std::string ServicedProcess::ReleasePublicKey() const {
    std::string key = Slurp(m_dir.File("keys/release.pub"));
    // A key file ending in "\r\n" loses both characters; the check for empty keeps back() off an
    // empty string.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    return key;
}

std::string ServicedProcess::Log() const {
    return Slurp(m_dir.File("log"));
}

ServicedProcess::Result ServicedProcess::Command(const std::vector<std::string>& args, const std::string& input) const {
    const std::string in = m_dir.File("command.in"), out = m_dir.File("command.out"), err = m_dir.File("command.err");
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> argv{ServicedPath(), "--config", m_config};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = Wait(Spawn(argv, in, out, err));
    // A command that exits with 3 gives exitCode 3, one ended by a signal gives -1. The files have
    // fixed names, so they are read before the next command overwrites them.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

} // namespace velkin::server::testing
