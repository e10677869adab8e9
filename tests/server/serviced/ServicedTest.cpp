/*
 * Runs the service as a child process and talks to it from three sides. Request sends raw HTTP
 * through curl, including bodies the client code would not build; Call goes through the client's
 * own ServiceWorker; Command runs the program's command line, as an operator would. What one side
 * stores shows up on another: a comment filed by a call is listed and answered by commands, and
 * the answer comes back with a later launch call.
 */
#include "tests/support/server/ServicedProcess.h"

#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "sync/service/ReleaseSignature.h"
#include "sync/service/ServiceCall.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace velkin::server::testing {
namespace {

using namespace velkin::service;

// A status of 0 means the transfer failed; any other value is the HTTP status received.
struct Http {
    long status = 0;
    std::string body;
};

// curl may hand over one body in several pieces, so each is appended. Returning fewer bytes than
// were given would make curl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A request as any peer may send it: the body as given, or a GET with a Range header.
Http Request(const ServicedProcess& s, const std::string& path, const std::string* postBody,
             const std::string& range = {}) {
    CURL* c = curl_easy_init();
    Http r;
    const std::string url = s.BaseUrl() + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, s.CaFile().c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (postBody) {
        // curl keeps only the pointer, so the body must live until the transfer is done; here it
        // belongs to the caller. The size is passed separately, so it is not found by searching
        // for a zero byte. Without a body the request stays a GET.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }
    if (!range.empty())
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

std::string Form(const std::string& action, const std::string& plainParam) {
    // The value is percent-encoded, as characters such as '+' and '&' have a meaning of their own
    // in a form. Length 0 lets curl measure the string, and the result must be released with
    // curl_free.
    char* e = curl_escape(EncipherField(plainParam, ServicePassPhrase(), false).c_str(), 0);
    std::string form = "action=" + action + "&param=" + e;
    curl_free(e);
    return form;
}

std::optional<ServiceReply> Call(const ServicedProcess& s, int action, const std::string& envelope) {
    ServiceWorker worker;
    std::promise<std::optional<ServiceReply>> done;
    EXPECT_TRUE(worker.StartServiceCall({s.BaseUrl(), s.CaFile()}, action, envelope, ServicePassPhrase(),
                                        [&](std::optional<ServiceReply> r) { done.set_value(std::move(r)); }));
    // Turns the callback into a plain return value by waiting until the worker has delivered the
    // reply. An empty optional is passed on for the caller to assert on.
    return done.get_future().get();
}

std::string LaunchEnvelope(std::uint32_t build, std::uint32_t lastMsg, const std::string& pending) {
    return BuildEnvelope(LaunchParams(build, DeviceId(), lastMsg, pending, SystemText()), kClientType, "launch");
}

TEST(Serviced, MalformedRequestsGetACleanErrorAndTheServiceGoesOn) {
    ServicedProcess s;
    s.Start();
    const std::string good = LaunchEnvelope(1, 0, "");
    std::string wrongProof = good;
    // The 12 characters skipped are the quoted key, the colon and the opening quote. Seven
    // characters are overwritten in place, so the text remains well-formed JSON and only the
    // checksum is wrong.
    wrongProof.replace(wrongProof.find("\"checksum\":\"") + 12, 7, "XXXXXXX");
    const struct {
        const char* name;
        std::string body;
        long status;
    } cases[] = {
        {"no param field", "action=launch", 400},
        {"unknown action", Form("upload", good), 400},
        {"bad form encoding", "action=launch&param=%zz%", 400},
        {"param not cipher text", "action=launch&param=" + std::string(300, '!'), 400},
        {"cipher text of no JSON", Form("launch", "{\"api\":"), 400},
        {"JSON array", Form("launch", "[1,2]"), 400},
        {"api of another action", Form("comment", good), 400},
        {"wrong checksum", Form("launch", wrongProof), 400},
        {"client_version a string",
         Form("launch", BuildEnvelope(
                            [] {
                                // The value is altered before BuildEnvelope wraps it, so the
                                // envelope is built around the wrong type and not damaged
                                // afterwards, as `wrongProof` is.
                                Poco::JSON::Object p = LaunchParams(1, "d", 0, "", "s");
                                p.set("client_version", "7");
                                return p;
                            }(),
                            kClientType, "launch")),
         400},
        {"question_uuids not an array",
         Form("launch", BuildEnvelope(
                            [] {
                                Poco::JSON::Object p = LaunchParams(1, "d", 0, "", "s");
                                p.set("question_uuids", 5);
                                return p;
                            }(),
                            kClientType, "launch")),
         400},
        {"comment without msg", Form("comment", BuildEnvelope(Poco::JSON::Object(), kClientType, "comment")), 400},
        {"huge body", "action=launch&param=" + std::string(200000, 'A'), 413},
    };
    for (const auto& c : cases) {
        const Http r = Request(s, "/api/boss/", &c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        // Checked after each case, so that a crash is reported under the name of the request that
        // caused it.
        EXPECT_TRUE(s.Alive()) << c.name;
    }
    // The same envelope that several bad cases were made from is accepted here. This shows both
    // that the refusals came from the one thing changed and that the service still works after
    // them.
    const auto reply = Call(s, kActionLaunch, good);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<LaunchResult>(*reply));
    EXPECT_EQ(s.Stop(), 0);
}

TEST(Serviced, LaunchCarriesTheNewestAnnouncementTheAnswersAndTheRelease) {
    ServicedProcess s;
    s.Start();
    // A comment is filed under the client's identifier and listed as open.
    const std::string id = NewUuid();
    const auto filed =
        Call(s, kActionComment,
             BuildEnvelope(CommentParams("Sync is slow", "ann", "", id, "Slow sync"), kClientType, "comment"));
    ASSERT_TRUE(filed);
    EXPECT_EQ(std::get<CommentResult>(*filed).questionId, id);
    auto listed = s.Command({"comments"});
    EXPECT_NE(listed.out.find(id + "\t"), std::string::npos) << listed.out;
    // The fields are separated by tabs: state, name, title, text.
    EXPECT_NE(listed.out.find("open\tann\tSlow sync\tSync is slow"), std::string::npos) << listed.out;
    // A comment far longer than a fixed request record is filed whole.
    const std::string longText(20000, 'w');
    const auto longFiled =
        Call(s, kActionComment, BuildEnvelope(CommentParams(longText, "", "", NewUuid(), ""), kClientType, "comment"));
    ASSERT_TRUE(longFiled);
    // The tab before and the line feed after pin down the whole field; a shortened text would not
    // match.
    EXPECT_NE(s.Command({"comments"}).out.find("\t" + longText + "\n"), std::string::npos);
    // Unanswered: nothing to report.
    auto quiet = Call(s, kActionLaunch, LaunchEnvelope(1, 0, id));
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(std::get<LaunchResult>(*quiet).answeredIds.empty());

    // The text of the answer is read from standard input.
    EXPECT_EQ(s.Command({"answer", id}, "Fixed in 1.1.\n").exitCode, 0);
    EXPECT_NE(s.Command({"answer", "nosuchidentifier000000"}, "x").exitCode, 0);
    // Two announcements are made so that the launch reply below has to pick the later one.
    EXPECT_EQ(s.Command({"announce", "Old news", "--link", "https://velkin.example/old"}).exitCode, 0);
    EXPECT_EQ(
        s.Command({"announce", "Version 1.1 is out", "--link", "https://velkin.example/n", "--title", "News"}).exitCode,
        0);
    const std::string archive = s.Dir() + "/release.tar.gz";
    std::ofstream(archive, std::ios::binary) << std::string(100000, 'r') << "end";
    const auto added = s.Command({"release", "add", archive, "--version", "1.1", "--build", "11"});
    ASSERT_EQ(added.exitCode, 0) << added.err;

    // Build 10 is below the released 11, so the release must be offered. The identifiers are
    // joined by '|', and the first one is unknown to the service, so only `id` may come back as
    // answered.
    const auto reply = Call(s, kActionLaunch, LaunchEnvelope(10, 0, "otheridentifier0000000|" + id));
    ASSERT_TRUE(reply);
    const LaunchResult& r = std::get<LaunchResult>(*reply);
    EXPECT_EQ(r.announceTitle, "News");
    EXPECT_EQ(r.announceMsg, "Version 1.1 is out");
    EXPECT_EQ(r.announceLink, "https://velkin.example/n");
    EXPECT_GT(r.announceTime, 0);
    EXPECT_EQ(r.commentMsg, "Slow sync");
    EXPECT_EQ(r.answeredIds, id);
    EXPECT_EQ(r.interBuild, 11);
    EXPECT_EQ(r.version, "1.1");
    EXPECT_EQ(r.md5, FileMd5Hex(archive));
    // Links in the reply are absolute, while Request puts the base address in front itself, so it
    // is cut off here.
    const Http answer = Request(s, r.commentLink.substr(s.BaseUrl().size()), nullptr);
    EXPECT_NE(answer.body.find("Fixed in 1.1."), std::string::npos);

    // The file behind the link is the signed archive, and a download can resume.
    const std::string path = r.downloadLink.substr(s.BaseUrl().size());
    const Http whole = Request(s, path, nullptr);
    // An open range, from byte 99990 to the end. The archive has 100000 times 'r' and "end",
    // 100003 bytes in all, so 10 'r' and the three last letters remain, and the status is 206 for
    // partial content.
    const Http tail = Request(s, path, nullptr, "99990-");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 100003u);
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "rrrrrrrrrrend");
    const std::string fetched = s.Dir() + "/fetched";
    std::ofstream(fetched, std::ios::binary) << whole.body;
    // The signature from the launch reply must fit the bytes as downloaded, not just the archive
    // that was added.
    EXPECT_TRUE(VerifyReleaseFile(fetched, r.signature, s.ReleasePublicKey()));

    // Seen announcements and builds that are new already are not offered again.
    const auto later = Call(s, kActionLaunch, LaunchEnvelope(11, static_cast<std::uint32_t>(r.announceTime), ""));
    // This client reports build 11, equal to the release, and the time of the newest announcement
    // as the last one seen. Equal is enough for neither to be offered; a build of 0 means no
    // release.
    ASSERT_TRUE(later);
    EXPECT_TRUE(std::get<LaunchResult>(*later).announceTitle.empty());
    EXPECT_EQ(std::get<LaunchResult>(*later).interBuild, 0);
    EXPECT_EQ(s.Stop(), 0);
}

TEST(Serviced, AReleaseIsNotAddedWithoutItsKey) {
    ServicedProcess s;
    const std::string archive = s.Dir() + "/a.tar.gz";
    std::ofstream(archive) << "x";
    // The service is never started here: the command works on its own. The archive exists, so the
    // key file is all that is lacking.
    const auto r = s.Command({"release", "add", archive, "--version", "2", "--build", "2", "--key", s.Dir() + "/none"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("cannot read the release key"), std::string::npos) << r.err;
}

} // namespace
} // namespace velkin::server::testing
