// velkinctl sync as scripts use it: a real velkinctl process against a real velkin-syncd.

#include "tests/support/TempDir.h"
#include "tests/support/VelkinctlRunner.h"
#include "tests/support/server/SyncdProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace velkin::sync::testing {
namespace {

using server::testing::SyncdProcess;
using velkin::testing::RunVelkinctl;

// Runs one server and two databases through a first sync, a notebook choice, a join and a set of
// refusals. The steps build on each other: database a must upload its note before b syncs, since b
// is then offered a's notebook and the note is looked up in b by the id that add-note printed.
// Success is exit code 0 with result 100, a sync that ends otherwise exits with 1, and a call that
// lacks a password or has unusable options exits with 2.
TEST(VelkinctlSync, SyncsChoosesANotebookAndExitsZeroOnlyOnSuccess) {
    SyncdProcess server;
    server.Start();
    server.AddUser("cli@example.org", "account pw");
    TempDir dir;
    const std::string a = dir.File("a.velkin"), b = dir.File("b.velkin");
    const std::map<std::string, std::string> env{{"VELKIN_PASSWORD", "db pw"}, {"VELKIN_SYNC_PASSWORD", "account pw"}};
    ASSERT_EQ(RunVelkinctl({"create", a}, {}, env).exitCode, 0);
    ASSERT_EQ(RunVelkinctl({"create", b}, {}, env).exitCode, 0);
    std::string uuid;
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // add-note reads it.
        std::ofstream(dir.File("note.txt")) << "written by a script";
        const auto added =
            RunVelkinctl({"add-note", a, "--title", "From a script", "--text-file", dir.File("note.txt")}, {}, env);
        ASSERT_EQ(added.exitCode, 0) << added.err;
        uuid = added.out.substr(0, 22);
    }
    const std::vector<std::string> to{"--host",    "localhost",       "--port", std::to_string(server.Port()),
                                      "--account", "cli@example.org", "--ca",   server.CaFile()};
    // A non-empty vars replaces env as a whole and is not merged into it; that is how a call with
    // one password missing is made below.
    auto sync = [&](const std::string& db, std::vector<std::string> extra = {},
                    const std::map<std::string, std::string>& vars = {}) {
        std::vector<std::string> args{"sync", db};
        args.insert(args.end(), to.begin(), to.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return RunVelkinctl(args, {}, vars.empty() ? env : vars);
    };

    const auto first = sync(a);
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    // rfind from position 0 can match only at the start, so the result must be the first line.
    EXPECT_EQ(first.out.rfind("result: 100\n", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("acknowledged: "), std::string::npos);

    // b has its own notebook, so its first sync stops with 99 and lists what the account holds;
    // the 22 characters captured from that list are the choice passed next.
    const auto choose = sync(b);
    EXPECT_EQ(choose.exitCode, 1);
    EXPECT_EQ(choose.out.rfind("result: 99\n", 0), 0u) << choose.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(choose.out, m, std::regex("notebook ([A-Za-z0-9_-]{22}): My notebook\n")))
        << choose.out;
    const auto joined = sync(b, {"--notebook-action", "1", "--notebook-choice", m[1]});
    EXPECT_EQ(joined.exitCode, 0) << joined.out << joined.err;
    // The leading newline ties the match to a line start, and [1-9] rejects a count of 0.
    EXPECT_TRUE(std::regex_search(joined.out, std::regex("\napplied: [1-9]"))) << joined.out;
    const auto shown = RunVelkinctl({"show", b, uuid}, {}, env);
    EXPECT_NE(shown.out.find("From a script"), std::string::npos) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("written by a script"), std::string::npos) << shown.out;

    // Refusals: a wrong account password, no account password, a wrong database password.
    auto wrong = env;
    wrong["VELKIN_SYNC_PASSWORD"] = "not it";
    const auto refused = sync(a, {}, wrong);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out.rfind("result: 11\n", 0), 0u) << refused.out;
    EXPECT_EQ(sync(a, {}, {{"VELKIN_PASSWORD", "db pw"}}).exitCode, 2);
    EXPECT_EQ(sync(a, {}, {{"VELKIN_PASSWORD", "other"}, {"VELKIN_SYNC_PASSWORD", "account pw"}}).exitCode, 1);
    EXPECT_EQ(sync(a, {"--notebook-action", "3", "--notebook-choice", "x"}).exitCode, 2);
}

} // namespace
} // namespace velkin::sync::testing
