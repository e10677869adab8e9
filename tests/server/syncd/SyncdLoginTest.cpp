/*
 * Signs client databases in to velkin-syncd on each storage backend and checks the answer: the
 * notebook and key a database is bound to, or the result code that refuses it. A ClientDb keeps
 * what a run gave it, so signing in again with the same object tests a bound database, and a new
 * object an unbound one. Notebooks made by earlier steps of a test decide the answers to later
 * ones, so the steps cannot be reordered. The throttling test starts a server of its own, because
 * it needs a low limit on failures.
 */
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"

#include "sync/protocol/Records.h"

#include <gtest/gtest.h>

namespace velkin::server::testing {
namespace {

class SyncdLogin : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        server = std::make_unique<SyncdProcess>(GetParam());
        server->AddUser("ann@example.org", "ann's secret");
        server->AddUser("bob@example.org", "bob's secret");
        server->Start();
    }
    // Takes the database by reference: a completed run leaves the notebook and its key in it for
    // the next sign-in.
    SyncOutcome Sync(ClientDb& db) { return RunSync(server->Port(), server->CaFile(), db); }
    static ClientDb Ann() { return ClientDb{"ann@example.org", "ann's secret"}; }

    std::unique_ptr<SyncdProcess> server;
};
INSTANTIATE_TEST_SUITE_P(Backends, SyncdLogin, kBackends, BackendName);

// An unbound database of an account without notebooks gets one made and is bound to it; the
// next unbound database is asked to choose, and may use that notebook or make another.
TEST_P(SyncdLogin, NotebooksAreMadeChosenAndListed) {
    ClientDb first = Ann();
    const SyncOutcome made = Sync(first);
    ASSERT_TRUE(made.completed) << made.error;
    EXPECT_EQ(made.reply.resultCode, 100);
    EXPECT_EQ(made.reply.stage, 2);
    // The tests see three key modes: 2 when the run makes the notebook, 1 when an unbound database
    // joins an existing one, and 0 when the database is already bound.
    EXPECT_EQ(made.reply.keyMode, 2);
    EXPECT_EQ(made.reply.serverKey.size(), 22u);
    EXPECT_EQ(first.ContentKey().size(), 14u) << "the client's ContentKey derivation accepts the key";
    EXPECT_TRUE(sync::IsUuid(made.reply.notebookUuid));
    EXPECT_FALSE(made.reply.notebookName.empty());

    ClientDb second = Ann();
    const SyncOutcome choose = Sync(second);
    EXPECT_FALSE(choose.completed);
    EXPECT_EQ(choose.reply.resultCode, 99);
    // A stage below 2 means that no rows are exchanged; the client has to sign in again with its
    // choice.
    EXPECT_LT(choose.reply.stage, 2);
    ASSERT_EQ(choose.reply.notebooks.size(), 1u);
    EXPECT_EQ(choose.reply.notebooks[0].uuid, first.notebookUuid);
    EXPECT_EQ(choose.reply.notebooks[0].name, first.notebookName);

    // Action 1 takes an existing notebook by its uuid; action 2, further down, makes one with
    // notebookChoice as its title.
    second.notebookAction = 1;
    second.notebookChoice = first.notebookUuid;
    const SyncOutcome used = Sync(second);
    ASSERT_TRUE(used.completed) << used.error;
    EXPECT_EQ(used.reply.resultCode, 100);
    EXPECT_EQ(used.reply.keyMode, 1);
    EXPECT_EQ(second.keyFromServer, first.keyFromServer);
    EXPECT_EQ(second.notebookUuid, first.notebookUuid);

    ClientDb third = Ann();
    third.notebookAction = 2;
    third.notebookChoice = "  Travel  ";
    const SyncOutcome created = Sync(third);
    ASSERT_TRUE(created.completed) << created.error;
    EXPECT_EQ(created.reply.keyMode, 2);
    // The blanks around the title are trimmed, so "  Travel  " is stored as "Travel".
    EXPECT_EQ(third.notebookName, "Travel");
    EXPECT_NE(third.notebookUuid, first.notebookUuid);
    // Each notebook has a key of its own, even within one account.
    EXPECT_NE(third.keyFromServer, first.keyFromServer);

    // Makes no choice and only asks for the list, which now holds both notebooks in the order they
    // were made.
    ClientDb fourth = Ann();
    const SyncOutcome list = Sync(fourth);
    EXPECT_EQ(list.reply.resultCode, 99);
    ASSERT_EQ(list.reply.notebooks.size(), 2u);
    EXPECT_EQ(list.reply.notebooks[1].name, "Travel");

    // A bound database keeps its notebook whatever it asks for.
    first.notebookAction = 2;
    first.notebookChoice = "Elsewhere";
    const SyncOutcome again = Sync(first);
    ASSERT_TRUE(again.completed) << again.error;
    EXPECT_EQ(again.reply.keyMode, 0);
    // Compared with second's copy of the uuid, which this run cannot have changed, rather than
    // with first's own.
    EXPECT_EQ(again.reply.notebookUuid, second.notebookUuid);
}

TEST_P(SyncdLogin, RefusalsCarryTheirResultCodes) {
    // Has to be bound before the table below is built, since several cases copy its notebook and
    // key.
    ClientDb bound = Ann();
    bound.notebookAction = 2;
    bound.notebookChoice = "Codes";
    ASSERT_TRUE(Sync(bound).completed);

    // Starts from a sign-in that is correct, so that the change alone accounts for the refusal.
    // Cases that assign `bound` replace the whole database and start from that one instead.
    auto with = [](auto change) {
        ClientDb db{"ann@example.org", "ann's secret"};
        change(db);
        return db;
    };
    struct Case {
        const char* what;
        ClientDb db;
        uint8_t code;
    };
    const Case cases[] = {
        {"unknown account", with([](ClientDb& d) { d.account = "nobody@example.org"; }), 10},
        {"no e-mail address", with([](ClientDb& d) { d.account = "@example.org"; }), 10},
        {"wrong password", with([](ClientDb& d) { d.password = "guess"; }), 11},
        {"database version 5", with([](ClientDb& d) { d.version = 5; }), 34},
        {"database bound to another account's notebook", with([&](ClientDb& d) {
             // Bob's own name and password are right; only the notebook carried over from `bound`
             // belongs to Ann.
             d = bound;
             d.account = "bob@example.org";
             d.password = "bob's secret";
         }),
         35},
        {"chosen notebook unknown", with([](ClientDb& d) {
             d.notebookAction = 1;
             d.notebookChoice = "AAAAAAAAAAAAAAAAAAAAAA";
         }),
         32},
        {"chosen notebook of another account", with([&](ClientDb& d) {
             d.account = "bob@example.org";
             d.password = "bob's secret";
             d.notebookAction = 1;
             // Gives the same code as an unknown notebook, so the answer does not tell Bob that
             // this one exists.
             d.notebookChoice = bound.notebookUuid;
         }),
         32},
        {"bound database whose key is not its notebook's", with([&](ClientDb& d) {
             d = bound;
             // Swaps one character for another that is sure to differ: an 'A' becomes 'B', and
             // anything else becomes 'A'. The length stays the same.
             d.keyFromServer[3] = d.keyFromServer[3] == 'A' ? 'B' : 'A';
         }),
         8},
        {"notebook to make without a title", with([](ClientDb& d) {
             d.notebookAction = 2;
             // Nothing is left of this title once the blanks are trimmed.
             d.notebookChoice = "  ";
         }),
         8},
        {"QQ sign-in", with([](ClientDb& d) { d.loginType = 1; }), 8},
        {"unknown notebook action", with([](ClientDb& d) { d.notebookAction = 7; }), 8},
    };
    for (const Case& c : cases) {
        // A copy, because the cases are const and a run writes to its database.
        ClientDb db = c.db;
        const SyncOutcome out = Sync(db);
        EXPECT_EQ(out.reply.resultCode, c.code) << c.what << " " << out.error;
        EXPECT_LT(out.reply.stage, 2) << c.what;
        // A refused client must not be handed a notebook key.
        EXPECT_TRUE(out.reply.serverKey.empty()) << c.what;
    }
}

TEST_P(SyncdLogin, BoundNotebookThatNoLongerExists) {
    server->AddUser("carol@example.org", "carol's secret");
    ClientDb db{"carol@example.org", "carol's secret"};
    ASSERT_TRUE(Sync(db).completed);
    // Removing the account takes its notebook along. The account added next has the same name and
    // password, so the sign-in itself is good and only the binding kept in `db` points to nothing.
    ASSERT_EQ(server->Command({"user", "remove", "carol@example.org"}, nullptr).exitCode, 0);
    server->AddUser("carol@example.org", "carol's secret");
    const SyncOutcome out = Sync(db);
    EXPECT_EQ(out.reply.resultCode, 32);
    EXPECT_FALSE(out.completed);
}

// Repeated failures lock the account, even for the right password, and enough failures from
// one address lock every account signing in from it.
class SyncdThrottle : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, SyncdThrottle, kBackends, BackendName);

TEST_P(SyncdThrottle, RepeatedFailuresAnswer12) {
    SyncdProcess::Options options;
    options.backend = GetParam();
    options.maxLoginFailures = 2; // an address may fail 8 times
    SyncdProcess server(options);
    server.AddUser("dave@example.org", "dave's secret");
    server.AddUser("erin@example.org", "erin's secret");
    server.Start();
    // Uses a new, unbound database for each call, so nothing but the failures counted by the
    // server carries over from one call to the next.
    auto code = [&](const std::string& account, const std::string& password) {
        ClientDb db{account, password};
        return RunSync(server.Port(), server.CaFile(), db).reply.resultCode;
    };
    EXPECT_EQ(code("dave@example.org", "wrong"), 11);
    EXPECT_EQ(code("dave@example.org", "wrong"), 11);
    // Two wrong passwords have reached the limit of 2, so the right one no longer helps.
    EXPECT_EQ(code("dave@example.org", "dave's secret"), 12);
    EXPECT_EQ(code("erin@example.org", "erin's secret"), 100) << "another account is not locked";
    // Six different names, so that none reaches the account limit and each still answers 10. With
    // Dave's two failures they make 2 + 6 = 8, the limit for the address. The sum works only if
    // Dave's locked attempt is not counted and Erin's success does not clear the count.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(code("nobody" + std::to_string(i) + "@example.org", "x"), 10);
    // Erin's account has a notebook since her first run, so without the lock this unbound database
    // would be asked to choose, with code 99.
    EXPECT_EQ(code("erin@example.org", "erin's secret"), 12) << "the address is locked";
}

} // namespace
} // namespace velkin::server::testing
