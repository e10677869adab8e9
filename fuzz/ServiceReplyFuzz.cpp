// libFuzzer target: the replies of the service server as the client reads them, as JSON text
// and as the enciphered body the worker receives. A reply is taken or refused, never more; the
// enciphered form of a text is read exactly as the text itself; the limits of the result's
// texts hold for anything taken.

#include "base/Utf8.h"
#include "fuzz/FuzzCheck.h"
#include "store/fields/FieldCipher.h"
#include "sync/service/ServiceEnvelope.h"

#include <string>

namespace {

using namespace velkin;
using namespace velkin::service;

constexpr std::string_view kPass = "fuzz service pass";

void Check(const std::optional<ServiceReply>& reply, int action) {
    if (!reply)
        return;
    if (action == kActionLaunch) {
        const auto* launch = std::get_if<LaunchResult>(&*reply);
        FUZZ_CHECK(launch && launch->apiVersion.size() <= 15);
        FUZZ_CHECK(launch->answeredIds.size() <= 20 * 23);
    } else {
        FUZZ_CHECK(std::get_if<CommentResult>(&*reply) != nullptr);
    }
}

bool SameKind(const std::optional<ServiceReply>& a, const std::optional<ServiceReply>& b) {
    return a.has_value() == b.has_value() && (!a || a->index() == b->index());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, rest] = fuzz::Split(data, size);
    const int action = pick & 1 ? kActionComment : kActionLaunch;
    const std::string json(rest);
    switch ((pick >> 1) % 3) {
    case 0: {
        const auto reply = CheckReply(action, json);
        Check(reply, action);
        const auto body = ReadReplyBody(action, "\xEF\xBB\xBF" + EncipherField(json, kPass, false), kPass);
        FUZZ_CHECK(SameKind(body, reply) || json.empty());
        break;
    }
    case 1:
        Check(ReadReplyBody(action, json, kPass), action);
        break;
    default: {
        const size_t limit = static_cast<uint8_t>(pick) % 64;
        const std::string cut(utf8::CutAtCharBoundary(rest, limit));
        FUZZ_CHECK(cut.size() <= limit && rest.starts_with(cut));
        break;
    }
    }
    return 0;
}
