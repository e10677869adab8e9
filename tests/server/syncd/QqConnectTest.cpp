// What velkin-syncd makes of QQ Connect's OpenID answers, and its [qq] settings.

#include "server/syncd/QqConnect.h"
#include "server/syncd/ServerConfig.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velkin::server {
namespace {

using Verdict = QqTokenCheck::Verdict;

TEST(QqConnect, OpenIdReplies) {
    struct Case {
        const char* body;
        Verdict verdict;
        const char* openId;
    };
    // Refused means a readable reply that does not vouch for the token; Unreachable means the body
    // could not be read as a reply at all. The JSON counts with or without the callback wrapper.
    // The third row names another application's client_id: such a token must not log anyone in
    // here, although its OpenID is well formed.
    const Case cases[] = {
        {"callback( {\"client_id\":\"101000042\",\"openid\":\"8F1A2B\"} );\n", Verdict::Accepted, "8F1A2B"},
        {"{\"client_id\":\"101000042\",\"openid\":\"8F1A2B\"}", Verdict::Accepted, "8F1A2B"},
        {"callback( {\"client_id\":\"100999999\",\"openid\":\"8F1A2B\"} );", Verdict::Refused, ""},
        {"callback( {\"openid\":\"8F1A2B\"} );", Verdict::Refused, ""},
        {"callback( {\"client_id\":\"101000042\"} );", Verdict::Refused, ""},
        {"callback( {\"client_id\":\"101000042\",\"openid\":\"\"} );", Verdict::Refused, ""},
        {"callback( {\"error\":100016,\"error_description\":\"access token check failed\"} );", Verdict::Refused, ""},
        {"<html>busy</html>", Verdict::Unreachable, ""},
        {"callback( {\"client_id\": );", Verdict::Unreachable, ""},
    };
    for (const Case& c : cases) {
        const QqTokenCheck check = ReadOpenIdReply(c.body, "101000042");
        EXPECT_EQ(check.verdict, c.verdict) << c.body;
        // The OpenID is filled only on acceptance; the row with the foreign client_id carries one,
        // yet it must come back empty.
        EXPECT_EQ(check.openId, c.openId) << c.body;
    }
}

TEST(QqConnect, TokensThatAreNotAskedAbout) {
    const QqConnectConfig none;
    // Without settings even a well-formed token is Refused, not Unreachable.
    EXPECT_EQ(CheckQqToken(none, "D2C7A1E0B4F3968574A3B2C1D0E9F8A7").verdict, Verdict::Refused);
    // Nothing is sent for a token no QQ Connect issues (the endpoint does not exist).
    const QqConnectConfig config{"101000042", "http://127.0.0.1:1/oauth2.0/me"};
    // The verdict shows that nothing was sent, since asking this endpoint would give Unreachable.
    // The third token would add a parameter of its own if pasted into the query, and the last is
    // too long at 129 characters.
    for (const std::string& token :
         {std::string(), std::string("a b"), std::string("x&openid=1"), std::string(129, 'A')})
        EXPECT_EQ(CheckQqToken(config, token).verdict, Verdict::Refused) << token;
    // The counterpart: a well-formed token passes the local check, and the failed connection then
    // gives Unreachable.
    EXPECT_EQ(CheckQqToken(config, "D2C7A1E0B4F3968574A3B2C1D0E9F8A7").verdict, Verdict::Unreachable);
}

TEST(QqConnect, Settings) {
    TempDir dir;
    const auto load = [&](const std::string& qq, std::string& error) {
        // Each call replaces the file, so settings from an earlier call do not carry over.
        std::ofstream(dir.File("syncd.ini")) << "[server]\nstorage = sqlite:sync.db\n" << qq;
        std::string warnings;
        return LoadServerConfig(dir.File("syncd.ini"), error, warnings);
    };
    std::string error;
    auto config = load("", error);
    ASSERT_TRUE(config) << error;
    // Leaving out the section is valid and simply leaves QQ login unconfigured.
    EXPECT_FALSE(config->qq.Configured());
    config = load("[qq]\napp_id = 101000042\nopenid_url = https://graph.qq.com/oauth2.0/me\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_TRUE(config->qq.Configured());
    EXPECT_EQ(config->qq.appId, "101000042");
    // A half-filled section fails the whole load instead of turning QQ login off, and so does a
    // URL with the ftp scheme.
    EXPECT_FALSE(load("[qq]\napp_id = 101000042\n", error));
    EXPECT_FALSE(load("[qq]\napp_id = 1\nopenid_url = ftp://graph.qq.com/me\n", error));
}

} // namespace
} // namespace velkin::server
