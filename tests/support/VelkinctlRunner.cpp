/*
 * Runs the velkinctl binary as a child process, waits for it and collects its exit code and
 * output. The three standard streams are files in a temporary folder, not pipes, so a large input
 * or output cannot block either side.
 */
#include "tests/support/VelkinctlRunner.h"

#include "tests/support/Slurp.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

extern char** environ;

namespace velkin::testing {
namespace {

// The pointers lead into `texts`, which must outlive them; the closing null marks the end of argv
// and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

VelkinctlResult RunVelkinctl(const std::vector<std::string>& args, const std::string& input,
                             const std::map<std::string, std::string>& env) {
    TempDir dir;
    const std::string in = dir.File("in"), out = dir.File("out"), err = dir.File("err");
    std::ofstream(in, std::ios::binary) << input;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argText = {VELKINCTL_PATH};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELKIN_", 7) != 0)
            envText.emplace_back(*e);
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    // Taken only once both lists are complete: a later push_back could move the strings and leave
    // the pointers dangling.
    std::vector<char*> argv = Pointers(argText);
    std::vector<char*> envp = Pointers(envText);

    VelkinctlResult r;
    pid_t pid = 0;
    if (posix_spawn(&pid, VELKINCTL_PATH, &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit with 3 gives 3, a kill by signal 9 gives 137; after a failed spawn exitCode
        // stays -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

} // namespace velkin::testing
