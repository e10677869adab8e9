// QQ sign-ins: the client sends the access token it obtained, and velkin-syncd asks QQ
// Connect's OpenID endpoint (a stand-in on loopback) whose it is before it accepts it.

#include "tests/server/syncd/QqConnectStandIn.h"
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"

#include <gtest/gtest.h>

namespace velkin::server::testing {
namespace {

constexpr const char* kAppId = "101000042";
constexpr const char* kOpenId = "8F1A2B3C4D5E6F708192A3B4C5D6E7F8";

class SyncdQq : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        qq.AddToken("D2C7A1E0B4F3968574A3B2C1D0E9F8A7", kAppId, kOpenId);
        qq.AddToken("0F1E2D3C4B5A69788796A5B4C3D2E1F0", kAppId, kOpenId);      // a later token of the same user
        qq.AddToken("AAAABBBBCCCCDDDDEEEEFFFF00001111", "100999999", kOpenId); // issued to another site
        SyncdProcess::Options options;
        options.backend = GetParam();
        options.extraConfig = qq.ServerSection(kAppId);
        server = std::make_unique<SyncdProcess>(options);
        server->AddUser("ann@example.org", "ann's secret");
        server->Start();
    }
    static ClientDb Qq(const std::string& token) {
        ClientDb db{"", token};
        db.loginType = 1;
        return db;
    }
    SyncOutcome Sync(ClientDb& db) { return RunSync(server->Port(), server->CaFile(), db); }

    QqConnectStandIn qq;
    std::unique_ptr<SyncdProcess> server;
};
INSTANTIATE_TEST_SUITE_P(Backends, SyncdQq, kBackends, BackendName);

// The token's user gets an account of their own with a notebook; a later token of the same
// user reaches the same account.
TEST_P(SyncdQq, TokenOfTheApplicationSignsItsUserIn) {
    ClientDb first = Qq("D2C7A1E0B4F3968574A3B2C1D0E9F8A7");
    const SyncOutcome made = Sync(first);
    ASSERT_TRUE(made.completed) << made.error << server->Log();
    EXPECT_EQ(made.reply.resultCode, 100);
    EXPECT_FALSE(first.notebookUuid.empty());

    ClientDb bound = first;
    bound.password = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    EXPECT_EQ(Sync(bound).reply.resultCode, 100);

    ClientDb second = Qq("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    const SyncOutcome listed = Sync(second);
    EXPECT_EQ(listed.reply.resultCode, 99);
    ASSERT_EQ(listed.reply.notebooks.size(), 1u);
    EXPECT_EQ(listed.reply.notebooks[0].uuid, first.notebookUuid);

    const std::string users = server->Command({"user", "list"}, nullptr).out;
    EXPECT_NE(users.find("qq:8f1a2b3c4d5e6f708192a3b4c5d6e7f8\t1 notebook"), std::string::npos) << users;
    EXPECT_NE(users.find("ann@example.org"), std::string::npos) << users;
}

TEST_P(SyncdQq, TokensQqConnectDoesNotVouchForAreRefused) {
    ClientDb bound = Qq("D2C7A1E0B4F3968574A3B2C1D0E9F8A7");
    ASSERT_EQ(Sync(bound).reply.resultCode, 100);
    struct Case {
        const char* what;
        std::string account;
        std::string token;
    };
    const Case cases[] = {
        {"unknown token", "", "5555666677778888999900001111AAAA"},
        {"token of another application", "", "AAAABBBBCCCCDDDDEEEEFFFF00001111"},
        {"the public OpenID and a nickname", kOpenId, "Ann"},
        {"token that would add query parameters", "", "x&access_token=D2C7A1E0B4F3968574A3B2C1D0E9F8A7"},
        {"empty token", kOpenId, ""},
    };
    for (const Case& c : cases) {
        ClientDb db = Qq(c.token);
        db.account = c.account;
        const SyncOutcome out = Sync(db);
        EXPECT_EQ(out.reply.resultCode, 11) << c.what << " " << out.error;
        EXPECT_LT(out.reply.stage, 2) << c.what;
        EXPECT_TRUE(db.notebookUuid.empty()) << c.what;
        // The same database, bound to the user's notebook, is refused too.
        ClientDb asBound = bound;
        asBound.account = c.account;
        asBound.password = c.token;
        EXPECT_EQ(Sync(asBound).reply.resultCode, 11) << c.what;
    }
    const std::string users = server->Command({"user", "list"}, nullptr).out;
    EXPECT_EQ(users.find("qq:5555"), std::string::npos) << users;
}

// Made-up tokens from one address lock that address (four times an account's limit) before
// QQ Connect is asked about more of them.
TEST(SyncdQqThrottle, RefusedTokensLockTheAddress) {
    QqConnectStandIn qq;
    qq.AddToken("D2C7A1E0B4F3968574A3B2C1D0E9F8A7", kAppId, kOpenId);
    SyncdProcess::Options options;
    options.maxLoginFailures = 2;
    options.extraConfig = qq.ServerSection(kAppId);
    SyncdProcess server(options);
    server.Start();
    const auto sync = [&](const std::string& token) {
        ClientDb db{"", token};
        db.loginType = 1;
        return RunSync(server.Port(), server.CaFile(), db).reply.resultCode;
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sync("BAD" + std::to_string(i) + "0000000000000000000000000000"), 11) << i;
    const int asked = qq.Requests();
    EXPECT_EQ(sync("D2C7A1E0B4F3968574A3B2C1D0E9F8A7"), 12);
    EXPECT_EQ(qq.Requests(), asked);
}

// QQ Connect out of reach is the remote side's failure, not the user's.
TEST(SyncdQqUnreachable, EndpointThatDoesNotAnswer) {
    SyncdProcess::Options options;
    options.extraConfig = std::string("[qq]\napp_id = ") + kAppId + "\nopenid_url = http://127.0.0.1:1/oauth2.0/me\n";
    SyncdProcess server(options);
    server.Start();
    ClientDb db{"", "D2C7A1E0B4F3968574A3B2C1D0E9F8A7"};
    db.loginType = 1;
    EXPECT_EQ(RunSync(server.Port(), server.CaFile(), db).reply.resultCode, 5);
}

} // namespace
} // namespace velkin::server::testing
