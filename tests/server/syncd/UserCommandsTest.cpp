/*
 * Runs the account commands of the server program on each storage backend and checks them by exit
 * code, by the exact account listing and by real sign-ins. Accounts are first added and listed
 * with the server not yet started; later changes are made while it runs and must show in the next
 * sign-in. The steps share one server and build on each other, so their order matters.
 */
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"

#include <gtest/gtest.h>

namespace velkin::server::testing {
namespace {

// Each call uses a new client database bound to no notebook, so the code depends on what the
// account already has: 100 on its first sign-in, 99 once a notebook exists.
int SignIn(const SyncdProcess& server, const std::string& account, const std::string& password) {
    ClientDb db{account, password};
    return RunSync(server.Port(), server.CaFile(), db).reply.resultCode;
}

class UserCommands : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, UserCommands, kBackends, BackendName);

TEST_P(UserCommands, AddChangeRemoveAndList) {
    SyncdProcess server(GetParam());
    using R = SyncdProcess::Result;
    const R added = server.Command({"user", "add", "Ann@Example.org"}, "first secret");
    EXPECT_EQ(added.exitCode, 0) << added.err;
    const R fromInput = server.Command({"user", "add", "bob@example.org"}, nullptr, "bob's secret\n");
    EXPECT_EQ(fromInput.exitCode, 0) << "the password comes from standard input: " << fromInput.err;

    struct Refused {
        const char* what;
        std::vector<std::string> args;
        const char* env;
        std::string input;
        int exitCode;
    };
    // Exit code 2 marks a malformed command line, 1 a well-formed command that is refused. In env,
    // nullptr passes no password, while "" passes an empty one.
    const Refused refused[] = {
        {"an account twice", {"user", "add", "ann@example.org"}, "x", "", 1},
        {"a password on the command line", {"user", "add", "cid@example.org", "secret"}, nullptr, "", 2},
        {"no password", {"user", "add", "cid@example.org"}, nullptr, "", 1},
        {"an empty password", {"user", "add", "cid@example.org"}, "", "", 1},
        {"a password the client cannot send", {"user", "add", "cid@example.org"}, nullptr, std::string(64, 'p'), 1},
        {"no e-mail address", {"user", "add", "cid"}, "x", "", 1},
        {"passwd of an unknown account", {"user", "passwd", "cid@example.org"}, "x", "", 1},
        {"remove of an unknown account", {"user", "remove", "cid@example.org"}, nullptr, "", 1},
        {"an unknown command", {"user", "rename", "ann@example.org"}, nullptr, "", 2},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(server.Command(r.args, r.env, r.input).exitCode, r.exitCode) << r.what;
    EXPECT_EQ(server.Command({"user", "list"}, nullptr).out,
              "ann@example.org\t0 notebooks\nbob@example.org\t0 notebooks\n");

    server.Start();
    // The first password still works, so the refused second add did not replace it with "x". This
    // sign-in also creates the notebook counted below.
    EXPECT_EQ(SignIn(server, "ann@example.org", "first secret"), 100);
    EXPECT_EQ(SignIn(server, "bob@example.org", "bob's secret"), 100);
    EXPECT_EQ(server.Command({"user", "list"}, nullptr).out,
              "ann@example.org\t1 notebook\nbob@example.org\t1 notebook\n");

    // A changed password counts at once, also for an account that signed in a moment ago.
    EXPECT_EQ(server.Command({"user", "passwd", "ann@example.org"}, "second secret").exitCode, 0);
    EXPECT_EQ(SignIn(server, "ann@example.org", "first secret"), 11);
    EXPECT_EQ(SignIn(server, "ann@example.org", "second secret"), 99) << "signed in, asked for a notebook";

    EXPECT_EQ(server.Command({"user", "remove", "bob@example.org"}, nullptr).exitCode, 0);
    // A removed account gives 10, unlike the 11 of a wrong password.
    EXPECT_EQ(SignIn(server, "bob@example.org", "bob's secret"), 10);
    EXPECT_EQ(server.Command({"user", "list"}, nullptr).out, "ann@example.org\t1 notebook\n");
}

TEST_P(UserCommands, UsageAndConfigurationErrors) {
    SyncdProcess server(GetParam());
    EXPECT_EQ(server.Command({}, nullptr, {}, false).exitCode, 2);
    EXPECT_EQ(server.Command({"--config"}, nullptr, {}, false).exitCode, 2);
    EXPECT_EQ(server.Command({"--config", server.Dir() + "/missing.ini"}, nullptr, {}, false).exitCode, 2);
    EXPECT_EQ(server.Command({"serve"}, nullptr).exitCode, 2);
}

} // namespace
} // namespace velkin::server::testing
