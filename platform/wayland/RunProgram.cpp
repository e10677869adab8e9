#include "platform/wayland/RunProgram.h"

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sstream>

extern char** environ;

namespace velkin {
namespace {

bool MakePipe(UniqueFd& read, UniqueFd& write) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    read.reset(ends[0]);
    write.reset(ends[1]);
    return true;
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds limit, const std::string& input) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    UniqueFd inRead, inWrite, outRead, outWrite;
    if (!MakePipe(inRead, inWrite) || !MakePipe(outRead, outWrite))
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    // Their complaints ("No selection") are answers here, not news for the log.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    inRead.reset();
    outWrite.reset();
    if (started != 0)
        return {};
    fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
    fcntl(outRead.get(), F_SETFL, O_NONBLOCK);

    ProgramResult result;
    std::size_t written = 0;
    if (input.empty())
        inWrite.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {};
        }
        // Short slices: a program that leaves a helper behind holding its output (wl-copy
        // serving the clipboard) has ended all the same.
        pollfd p[2] = {{outRead.get(), POLLIN, 0}, {inWrite.get(), POLLOUT, 0}};
        if (poll(p, 2, 5) < 0 && errno != EINTR)
            p[0].revents = p[1].revents = 0;
        if (p[0].revents) {
            char buffer[4096];
            const ssize_t n = read(outRead.get(), buffer, sizeof(buffer));
            if (n > 0)
                result.output.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                outRead.reset();
        }
        if (p[1].revents) {
            // A program that stops reading early must not end us with SIGPIPE.
            sigset_t pipeSignal, before;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
            const ssize_t n = write(inWrite.get(), input.data() + written, input.size() - written);
            const int error = errno;
            if (n < 0 && error == EPIPE) {
                const timespec now{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &now);
            }
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if ((n < 0 && error != EAGAIN && error != EINTR) || written == input.size())
                inWrite.reset();
        }
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done < 0)
            return {};
        ended = done == pid;
    }
    for (;;) {
        char buffer[4096];
        const ssize_t n = outRead ? read(outRead.get(), buffer, sizeof(buffer)) : 0;
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

bool ProgramOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace velkin
