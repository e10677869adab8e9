/*
 * Checks which service replies are accepted or refused, how accepted ones are trimmed, and how
 * requests and the base address are written. Small helpers compose reply texts as strings. Most go
 * straight to CheckReply as plain JSON, while one test enciphers a reply first and sends it
 * through ReadReplyBody. The request tests compare the text of BuildEnvelope with an exact string
 * or a part of it, so a changed member order or an added space makes them fail.
 */
#include "config/Deployment.h"
#include "store/fields/FieldCipher.h"
#include "sync/service/ServiceCall.h"
#include "sync/service/ServiceEnvelope.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

namespace velkin::service {
namespace {

constexpr const char* kPass = "reply-check-pass";

// Builds a JSON array of n different 22-character ids: 21 times 'a', then a letter counted up from
// 'A'. Ids(2) gives ids ending in A and B. The last letter tells which id it is, and stays a
// capital up to n = 26.
std::string Ids(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::string(out.empty() ? "" : ",") + "\"" + std::string(21, 'a') + static_cast<char>('A' + i) + "\"";
    return "[" + out + "]";
}

const std::string kAnnounce = R"("announce":{"time":7,"link":"https://a/","msg":"Text","title":"Title"})";
const std::string kUpdate =
    R"("update":{"inter_build":12,"download_link":"https://d/","desc_link":"https://e/","version":"1.2","md5":"0123456789abcdef0123456789abcdef","signature":"c2ln"})";

// members is pasted in as it stands after a comma, so it must be complete JSON members without a
// leading comma. Left empty, it gives a reply with just the two header members. version and api
// are there to make headers that must be refused.
std::string Launch(const std::string& members, const std::string& version = "0001", const std::string& api = "launch") {
    return R"({"api":")" + api + R"(","api_version":")" + version + "\"" + (members.empty() ? "" : "," + members) + "}";
}

// A faulty announce, update or comment member refuses the whole reply, even when the other members
// are complete, while leaving all three out is fine. Types are checked as well as presence: the
// number 1 does not pass for the string "0001".
TEST(ReplyCheck, Table) {
    const struct {
        const char* name;
        int action;
        std::string json;
        bool accepted;
    } cases[] = {
        {"empty launch reply", kActionLaunch, Launch(""), true},
        {"complete members", kActionLaunch, Launch(kAnnounce + "," + kUpdate), true},
        {"api of the other action", kActionLaunch, Launch("", "0001", "comment"), false},
        {"api_version 0002", kActionLaunch, Launch("", "0002"), false},
        {"api_version a number", kActionLaunch, R"({"api":"launch","api_version":1})", false},
        {"no api", kActionLaunch, R"({"api_version":"0001"})", false},
        {"not an object", kActionLaunch, R"(["launch"])", false},
        {"not JSON", kActionLaunch, "launch", false},
        {"announce without title", kActionLaunch, Launch(R"("announce":{"time":7,"link":"https://a/","msg":"Text"})"),
         false},
        {"announce time a string", kActionLaunch, Launch(R"("announce":{"time":"7","link":"l","msg":"m","title":"t"})"),
         false},
        {"announce not an object", kActionLaunch, Launch(R"("announce":"news")"), false},
        {"update without md5 (announcement lost too)", kActionLaunch,
         Launch(kAnnounce +
                R"(,"update":{"inter_build":12,"download_link":"d","desc_link":"e","version":"1.2","signature":"s"})"),
         false},
        {"update without signature", kActionLaunch,
         Launch(R"("update":{"inter_build":12,"download_link":"d","desc_link":"e","version":"1.2","md5":"m"})"), false},
        {"comment without link", kActionLaunch, Launch(R"("comment":{"msg":"m"})"), false},
        {"comment ids not strings", kActionLaunch, Launch(R"("comment":{"msg":"m","link":"l","question_uuids":[1]})"),
         false},
        {"comment reply", kActionComment, R"({"api":"comment","api_version":"0001","question_uuid":"q"})", true},
        {"comment reply without id", kActionComment, R"({"api":"comment","api_version":"0001"})", false},
        {"comment id a number", kActionComment, R"({"api":"comment","api_version":"0001","question_uuid":5})", false},
        {"unknown action", 3, Launch(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckReply(c.action, c.json).has_value(), c.accepted) << c.name;
}

TEST(ReplyCheck, OnlyTheFirstTwentyAnsweredIdsAreTaken) {
    const auto r =
        CheckReply(kActionLaunch, Launch(R"("comment":{"msg":"m","link":"l","question_uuids":)" + Ids(25) + "}"));
    ASSERT_TRUE(r);
    const std::string& ids = std::get<LaunchResult>(*r).answeredIds;
    // Of the 25 ids sent, 20 are kept at 22 characters each, with 19 separators between them: 440
    // + 19 = 459.
    EXPECT_EQ(ids.size(), 20u * 22 + 19);
    // The twentieth letter from 'A' is 'T', so the list is cut at its end and the first ids stay.
    EXPECT_EQ(ids.substr(ids.size() - 22), std::string(21, 'a') + "T");
}

TEST(ReplyCheck, LongTextsAreCutToTheirFieldsOnCharacterBoundaries) {
    std::string title;
    for (int i = 0; i < 100; ++i)
        title += "\xE7\xAC\x94"; // 3 bytes each
    const auto r =
        CheckReply(kActionLaunch, Launch(R"("announce":{"time":1,"link":"l","msg":"m","title":")" + title + "\"}"));
    ASSERT_TRUE(r);
    // The title has 100 * 3 = 300 bytes. 255 bytes are 85 whole characters, so the expected text
    // does not end inside one.
    EXPECT_EQ(std::get<LaunchResult>(*r).announceTitle, title.substr(0, 255));
}

// The three bytes put in front are a UTF-8 byte order mark. The second check shows that three
// bytes are dropped whatever they are, which damages a cipher text sent without the mark.
TEST(ReplyCheck, BodiesLoseTheirFirstThreeBytesOnlyWhenLongerThanTwo) {
    const std::string json = Launch(kAnnounce);
    const std::string cipher = EncipherField(json, kPass, false);
    EXPECT_TRUE(ReadReplyBody(kActionLaunch, "\xEF\xBB\xBF" + cipher, kPass));
    EXPECT_FALSE(ReadReplyBody(kActionLaunch, cipher, kPass)); // its own first bytes would go
    EXPECT_FALSE(ReadReplyBody(kActionLaunch, "\xEF\xBB\xBF" + cipher, "another pass"));
    // "x", "{}" and the empty body are too short to lose bytes, while "abc" loses all three and
    // leaves nothing. None of them deciphers to a valid reply.
    for (const std::string body : {std::string("x"), std::string("{}"), std::string(), std::string("abc")})
        EXPECT_FALSE(ReadReplyBody(kActionLaunch, body, kPass)) << body;
}

// The members come out in alphabetical order on both levels, and an empty notebook_uuid is still
// written.
TEST(ReplyCheck, TheEnvelopeIsCompactAlphabeticalAndCarriesLongTextsWhole) {
    const std::string msg(5000, 'c');
    const std::string text = BuildEnvelope(CommentParams(msg, "n", "", "q", "t"), kClientType, "comment");
    EXPECT_EQ(text, R"({"api":"comment","api_version":"0001","checksum":")" + BuiltinDeployment().clientProof +
                        R"(","client_type":2,"param":{"msg":")" + msg +
                        R"(","nickname":"n","notebook_uuid":"","question_uuid":"q","title":"t"}})");
    // The stored list "|a||b|" becomes the array ["a","b"], and the system text of 80 characters
    // is cut to 60.
    const std::string launch = BuildEnvelope(LaunchParams(3, "dev", 9, "|a||b|", std::string(80, 's')), 2, "launch");
    EXPECT_NE(
        launch.find(
            R"("param":{"client_version":3,"device_id":"dev","last_msg_time":9,"question_uuids":["a","b"],"system":")" +
            std::string(60, 's') + "\"}"),
        std::string::npos)
        << launch;
}

} // namespace
} // namespace velkin::service

namespace velkin::service {
namespace {

// A host without a scheme gets https. One that names its scheme keeps it together with its port,
// and a slash at the end is dropped so that paths can be appended.
TEST(ServiceAddress, HttpsUnlessTheDeploymentSaysOtherwise) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "https://127.0.0.1"},
        {"service.velkin.example", "https://service.velkin.example"},
        {"https://service.velkin.example:8443/", "https://service.velkin.example:8443"},
        {"http://10.0.0.5:8080", "http://10.0.0.5:8080"},
    };
    for (const auto& [host, url] : cases)
        EXPECT_EQ(ServiceBaseUrl(host), url) << host;
}

} // namespace
} // namespace velkin::service
