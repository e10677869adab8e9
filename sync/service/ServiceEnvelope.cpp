#include "sync/service/ServiceEnvelope.h"

#include "base/Utf8.h"
#include "config/Deployment.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"

#include <Poco/Environment.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <cstdio>
#include <sstream>

namespace velkin::service {
namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

bool GetString(const Object& o, const std::string& key, std::string& out, size_t maxBytes) {
    if (!o.has(key))
        return false;
    const Poco::Dynamic::Var v = o.get(key);
    if (!v.isString())
        return false;
    out = std::string(utf8::CutAtCharBoundary(v.extract<std::string>(), maxBytes));
    return true;
}

bool GetNumber(const Object& o, const std::string& key, std::int32_t& out) {
    if (!o.has(key))
        return false;
    const Poco::Dynamic::Var v = o.get(key);
    if (!v.isInteger() || v.isString())
        return false;
    try {
        out = static_cast<std::int32_t>(v.convert<std::int64_t>());
    } catch (const Poco::Exception&) {
        return false;
    }
    return true;
}

Object::Ptr Member(const Object& o, const std::string& key, bool& wrongKind) {
    if (!o.has(key))
        return nullptr;
    Object::Ptr member = o.getObject(key);
    if (!member)
        wrongKind = true;
    return member;
}

bool ReadLaunch(const Object& o, LaunchResult& r) {
    bool wrong = false;
    if (const Object::Ptr a = Member(o, "announce", wrong)) {
        if (!GetNumber(*a, "time", r.announceTime) || !GetString(*a, "link", r.announceLink, 255) ||
            !GetString(*a, "msg", r.announceMsg, 999) || !GetString(*a, "title", r.announceTitle, 255))
            return false;
    }
    if (const Object::Ptr c = Member(o, "comment", wrong)) {
        if (!GetString(*c, "link", r.commentLink, 255) || !GetString(*c, "msg", r.commentMsg, 999))
            return false;
        if (c->has("question_uuids")) {
            const Array::Ptr ids = c->getArray("question_uuids");
            if (!ids)
                return false;
            for (size_t i = 0; i < ids->size() && i < 20; ++i) {
                const Poco::Dynamic::Var v = ids->get(static_cast<unsigned>(i));
                if (!v.isString())
                    return false;
                if (i)
                    r.answeredIds += '|';
                r.answeredIds += v.extract<std::string>().substr(0, 22);
            }
        }
    }
    if (const Object::Ptr u = Member(o, "update", wrong)) {
        if (!GetNumber(*u, "inter_build", r.interBuild) || !GetString(*u, "download_link", r.downloadLink, 255) ||
            !GetString(*u, "desc_link", r.descLink, 255) || !GetString(*u, "version", r.version, 127) ||
            !GetString(*u, "md5", r.md5, 32) || !GetString(*u, "signature", r.signature, 128))
            return false;
    }
    return !wrong;
}

} // namespace

std::string ActionName(int action) {
    return action == kActionLaunch ? "launch" : action == kActionComment ? "comment" : "";
}

std::string BuildEnvelope(const Object& params, int clientType, std::string_view apiName) {
    Object envelope;
    envelope.set("api", std::string(apiName));
    envelope.set("api_version", std::string(kApiVersion));
    envelope.set("checksum", BuiltinDeployment().clientProof);
    envelope.set("client_type", clientType);
    envelope.set("param", params);
    std::ostringstream out;
    envelope.stringify(out, 0);
    return out.str();
}

Object LaunchParams(std::uint32_t clientVersion, const std::string& deviceId, std::uint32_t lastMsgTime,
                    std::string_view pendingQuestions, const std::string& system) {
    Object p;
    p.set("client_version", clientVersion);
    p.set("device_id", deviceId);
    p.set("last_msg_time", lastMsgTime);
    Array ids;
    size_t start = 0;
    while (start <= pendingQuestions.size()) {
        size_t bar = pendingQuestions.find('|', start);
        if (bar == std::string_view::npos)
            bar = pendingQuestions.size();
        if (bar > start)
            ids.add(std::string(pendingQuestions.substr(start, bar - start)));
        start = bar + 1;
    }
    p.set("question_uuids", ids);
    p.set("system", std::string(utf8::CutAtCharBoundary(system, 60)));
    return p;
}

Object CommentParams(const std::string& msg, const std::string& nickname, const std::string& notebookUuid,
                     const std::string& questionUuid, const std::string& title) {
    Object p;
    p.set("msg", msg);
    p.set("nickname", nickname);
    p.set("notebook_uuid", notebookUuid);
    p.set("question_uuid", questionUuid);
    p.set("title", title);
    return p;
}

std::string DeviceId() {
    try {
        Poco::Environment::NodeId id;
        Poco::Environment::nodeId(id);
        char text[32];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", id[0], id[1], id[2], id[3], id[4], id[5]);
        return Md5Base64(text);
    } catch (const Poco::Exception&) {
        return "abcdefghijklmnopqrstuv";
    }
}

std::string SystemText() {
    return std::string(
        utf8::CutAtCharBoundary(Poco::Environment::osDisplayName() + " " + Poco::Environment::osVersion(), 60));
}

std::optional<ServiceReply> CheckReply(int action, const std::string& json) {
    const std::string name = ActionName(action);
    if (name.empty())
        return std::nullopt;
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(json);
        if (parsed.type() != typeid(Object::Ptr))
            return std::nullopt;
        const Object::Ptr o = parsed.extract<Object::Ptr>();
        std::string api, version;
        if (!o || !GetString(*o, "api", api, 64) || api != name || !GetString(*o, "api_version", version, 15) ||
            version != kApiVersion)
            return std::nullopt;
        if (action == kActionLaunch) {
            LaunchResult r;
            r.apiVersion = version;
            if (!ReadLaunch(*o, r))
                return std::nullopt;
            return r;
        }
        CommentResult r;
        r.apiVersion = version;
        if (!GetString(*o, "question_uuid", r.questionId, 64))
            return std::nullopt;
        return r;
    } catch (const Poco::Exception&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ServiceReply> ReadReplyBody(int action, std::string body, std::string_view passPhrase) {
    if (body.size() > 2)
        body.erase(0, 3);
    const std::optional<std::string> plain = TryDecipherField(body, passPhrase, false, size_t{1} << 20);
    if (!plain)
        return std::nullopt;
    return CheckReply(action, *plain);
}

} // namespace velkin::service
