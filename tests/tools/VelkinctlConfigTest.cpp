/*
 * Runs the velkinctl program through the shell and checks its settings and lang commands by output
 * and exit status. The child inherits the test's environment, so ConfigTestEnvironment and
 * ScopedLocale must be in place before a command runs. In the lang cases, status 0 also covers a
 * text that is not found, 1 stands for a file that cannot be read, and 2 for wrong arguments.
 */
#include "config/Profile.h"
#include "config/XdgPaths.h"
#include "tests/support/ConfigTestEnvironment.h"
#include "tests/support/LocaleCases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace velkin {
namespace {

struct Result {
    int status;
    std::string out;
};

// Runs velkinctl with the test's environment (and so its profile); standard error is dropped.
Result Velkinctl(const std::string& args) {
    // args goes to the shell as it stands, so a caller must quote paths itself, as the --file
    // cases do.
    const std::string command = std::string("'") + VELKINCTL_PATH + "' " + args + " 2>/dev/null";
    Result run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    // Reads to the end before pclose waits, since a child with a full pipe would not finish.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // -1 also marks a process that did not exit by itself, such as one ended by a signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Compares only the end of a line: "nSize: 1192" would also be found at the end of a longer line.
bool HasLine(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

TEST(VelkinctlSettings, PrintsEveryFieldAndResets) {
    ConfigTestEnvironment env;
    const Result first = Velkinctl("settings");
    ASSERT_EQ(first.status, 0);
    for (const char* line :
         {"nSize: 1192", "nMarker: 0x8abcedf6", "hotKeys[GrabLink]: F2", "hotKeys[PasteLogin]: F8",
          "hotKeys[PastePassword]: F9", "hotKeys[OpenLinkPrefix]: Alt", "hotKeys[GrabNote]: Ctrl + LWin + C",
          "hotKeys[PasteNotePrefix]: Ctrl", "hotKeys[OpenPanel]: F6", "hotKeys[Lock]: F7", "nIdleMinutes: 3",
          "bAutoLock: 1", "nBasketLeft: 200", "colours[1]: 0x00a68377", "nTreeWidth: 250", "szPendingQuestions: "})
        EXPECT_TRUE(HasLine(first.out, line)) << line << "\n" << first.out;
    EXPECT_FALSE(std::filesystem::exists(ProfilePath())) << "showing writes nothing";

    ASSERT_TRUE(WriteProfileString("Config", "DataBase", "/keep.velkin"));
    const Result reset = Velkinctl("settings --reset");
    ASSERT_EQ(reset.status, 0);
    EXPECT_EQ(reset.out, first.out);
    // The reset stores the defaults under Setting, where the first call wrote nothing, and leaves
    // the Config section alone.
    EXPECT_TRUE(GetProfileBinary("Setting", "data").has_value());
    EXPECT_EQ(GetProfileString("Config", "DataBase"), "/keep.velkin");
    EXPECT_EQ(Velkinctl("settings").out, first.out);
    EXPECT_EQ(Velkinctl("settings extra").status, 2);
}

TEST(VelkinctlLang, OneTextFromTheBuiltinTableOrAFile) {
    ConfigTestEnvironment env;
    const ScopedLocale chinese("zh_CN.UTF-8", nullptr, nullptr);
    const auto file = env.Path("gbk.ini");
    // The bytes of entry 9 are GBK and must come out as UTF-8. The quotes around entry 1 keep its
    // outer spaces and are not printed.
    ConfigTestEnvironment::WriteBytes(file, "[MENU]\r\n9=\xCD\xCB\xB3\xF6\r\n1=\" Open \"\r\n");
    const struct {
        std::string args;
        int status;
        std::string out;
    } cases[] = {
        {"lang MENU 9", 0, "\xE9\x80\x80\xE5\x87\xBA\n"}, // 退出, from the built-in Chinese table
        {"lang menu 9", 0, "\xE9\x80\x80\xE5\x87\xBA\n"},
        {"lang MESSAGE 999", 0, "\n"},
        {"lang MENU 9 --file '" + file.string() + "'", 0, "\xE9\x80\x80\xE5\x87\xBA\n"},
        {"lang MENU 1 --file '" + file.string() + "'", 0, " Open \n"},
        {"lang MENU 2 --file '" + file.string() + "'", 0, "\n"},
        {"lang MENU 1 --file '" + env.Path("missing.ini").string() + "'", 1, ""},
        {"lang MENU x9", 2, ""},
        {"lang MENU", 2, ""},
    };
    for (const auto& c : cases) {
        const Result run = Velkinctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.out, c.out) << c.args;
    }
}

// Each case sets the three locale variables, and the child must pick the same table as the case
// expects.
TEST(VelkinctlLang, TheBuiltinTableFollowsTheLocale) {
    ConfigTestEnvironment env;
    for (const LocaleCase& locale : kLocaleCases) {
        const ScopedLocale scoped(locale.lcAll, locale.lcMessages, locale.lang);
        const Result run = Velkinctl("lang MENU 9");
        EXPECT_EQ(run.status, 0) << locale.what;
        EXPECT_EQ(run.out, locale.table == kChineseLangTable ? "\xE9\x80\x80\xE5\x87\xBA\n" : "Exit\n") // 退出
            << locale.what;
    }
}

} // namespace
} // namespace velkin
