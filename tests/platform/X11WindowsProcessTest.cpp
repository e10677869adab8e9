/*
 * Checks how a process id is turned into the path of its program, and which client host names
 * count as this machine. The path is compared with the link under /proc for the test itself and
 * with a spawned copy of sleep whose file is removed while it runs. Host names are built from
 * gethostname.
 */
#include "platform/linux/X11WindowsProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <limits.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkin {
namespace {

TEST(ExecutableOfProcessTest, ReadsTheProcessExecutable) {
    const ProcessImage image = ExecutableOfProcess(static_cast<std::uint32_t>(getpid()));
    EXPECT_TRUE(image.usable);
    EXPECT_EQ(image.path, std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ExecutableOfProcessTest, NoProcessNoPath) {
    // The second id is far above the highest one Linux hands out, so no process can have it.
    for (const std::uint32_t pid : {0u, 0x7FFFFFF0u}) {
        const ProcessImage image = ExecutableOfProcess(pid);
        EXPECT_EQ(image.path, "");
        EXPECT_FALSE(image.usable);
    }
}

TEST(ExecutableOfProcessTest, FileReplacedWhileRunningKeepsItsPath) {
    namespace fs = std::filesystem;
    std::random_device random;
    // The random number keeps test runs at the same time from sharing a file.
    const fs::path copy = fs::temp_directory_path() / ("velkin-sleep-" + std::to_string(random()));
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(copy, fs::perms::owner_all);
    pid_t pid = 0;
    char* const argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, environ), 0);
    // The kernel shows the link as "<path> (deleted)" once the file is gone.
    while (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string().find("velkin-sleep") == std::string::npos)
        usleep(1000);
    fs::remove(copy);
    const ProcessImage image = ExecutableOfProcess(static_cast<std::uint32_t>(pid));
    // Ended and reaped before the checks, so no child is left behind whatever they find.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(image.path, copy.string());
    EXPECT_TRUE(image.usable);
}

TEST(ClientMachineTest, OnlyThisMachineIsLocal) {
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero even if the name is cut off.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_TRUE(IsLocalClientMachine(host));
    EXPECT_TRUE(IsLocalClientMachine(std::string(host) + ".example.org"));
    EXPECT_TRUE(IsLocalClientMachine(""));
    EXPECT_TRUE(IsLocalClientMachine("localhost"));
    EXPECT_FALSE(IsLocalClientMachine(std::string("other-") + host));
}

} // namespace
} // namespace velkin
