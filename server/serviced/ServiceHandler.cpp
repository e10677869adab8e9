/*
 * Turns one posted form into one enciphered JSON reply. HandleServiceForm takes the action from
 * the form, deciphers `param`, checks the envelope inside it and passes the envelope's inner
 * object to Launch or Comment, which talk to the store and build the reply. What is wrong with a
 * request is thrown as BadRequest from whatever depth finds it and becomes a 400 in one place.
 * Nothing is kept here between calls; lasting state is in the store.
 */
#include "server/serviced/ServiceHandler.h"

#include "server/common/Log.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/URI.h>

#include <cctype>
#include <ctime>
#include <sstream>

namespace velkin::server {
namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Not derived from std::exception, so the handler for unexpected failures, which answers 500,
// cannot catch it.
struct BadRequest {
    std::string why;
};

// Asked for "b", "a=1&b=2" skips the pair that ends at 3, restarts at 4 and gives "2". The first
// match wins, and names are compared undecoded. An empty value is allowed; a missing field throws.
std::string FormField(std::string_view form, std::string_view name) {
    size_t start = 0;
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string_view::npos)
            end = form.size();
        const std::string_view pair = form.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            std::string value(pair.substr(eq + 1));
            // Plus signs are replaced before the percent decoding, so that an encoded one
            // survives: "a+b%2Bc" becomes "a b+c".
            for (char& c : value)
                if (c == '+')
                    c = ' ';
            std::string decoded;
            try {
                Poco::URI::decode(value, decoded);
            } catch (const Poco::Exception&) {
                throw BadRequest{"bad form encoding"};
            }
            return decoded;
        }
        start = end + 1;
    }
    throw BadRequest{"form field \"" + std::string(name) + "\" missing"};
}

std::string String(const Object& o, const std::string& key) {
    if (!o.has(key) || !o.get(key).isString())
        throw BadRequest{"\"" + key + "\" must be a string"};
    return o.get(key).extract<std::string>();
}

std::int64_t Number(const Object& o, const std::string& key) {
    if (!o.has(key))
        throw BadRequest{"\"" + key + "\" missing"};
    const Poco::Dynamic::Var v = o.get(key);
    if (!v.isInteger() || v.isString())
        throw BadRequest{"\"" + key + "\" must be a number"};
    try {
        return v.convert<std::int64_t>();
    } catch (const Poco::Exception&) {
        throw BadRequest{"\"" + key + "\" is out of range"};
    }
}

std::string Stringify(const Object& o) {
    std::ostringstream out;
    o.stringify(out, 0);
    return out.str();
}

// Answers three independent questions: is there news, has a comment been answered, is there a
// newer release. A part with nothing to say is left out, so with none of them the result is an
// empty object.
Object Launch(ServiceStore& store, const ServiceSecrets& secrets, const Object& param) {
    const std::int64_t build = Number(param, "client_version");
    const std::int64_t lastMsg = Number(param, "last_msg_time");
    std::vector<std::string> asked;
    if (param.has("question_uuids")) {
        const Array::Ptr ids = param.getArray("question_uuids");
        if (!ids)
            throw BadRequest{"\"question_uuids\" must be an array"};
        // Only the first 64 identifiers are read, which bounds the store lookup; entries past them
        // are ignored, even ones that are not strings.
        for (size_t i = 0; i < ids->size() && i < 64; ++i) {
            const Poco::Dynamic::Var v = ids->get(static_cast<unsigned>(i));
            if (!v.isString())
                throw BadRequest{"\"question_uuids\" must hold strings"};
            asked.push_back(v.extract<std::string>());
        }
    }
    Object reply;
    if (const auto a = store.NewestAnnouncementAfter(lastMsg)) {
        Object announce;
        announce.set("time", a->time);
        announce.set("title", a->title);
        announce.set("msg", a->msg);
        announce.set("link", a->link);
        reply.set("announce", announce);
    }
    const std::vector<Question> answered = store.Answered(asked);
    if (!answered.empty()) {
        // The notice names one comment; every answered one is reported so the client forgets it.
        const Question& first = answered.front();
        Object comment;
        comment.set("msg", first.title.empty() ? first.msg.substr(0, 60) : first.title);
        comment.set("link", first.answerLink.empty() ? secrets.publicUrl + "/answers/" + first.uuid : first.answerLink);
        Array ids;
        for (size_t i = 0; i < answered.size() && i < 20; ++i)
            ids.add(answered[i].uuid);
        comment.set("question_uuids", ids);
        reply.set("comment", comment);
    }
    if (const auto r = store.NewestReleaseAbove(build)) {
        Object update;
        update.set("inter_build", r->build);
        update.set("version", r->version);
        update.set("md5", r->md5);
        update.set("signature", r->signature);
        // publicUrl has no trailing slash when it comes from LoadServiceConfig, which strips it,
        // hence the one here. ReleaseFile answers this path from the releases folder.
        update.set("download_link", secrets.publicUrl + "/releases/" + r->file);
        update.set("desc_link", r->descLink.empty() ? secrets.publicUrl + "/releases/" : r->descLink);
        reply.set("update", update);
    }
    return reply;
}

Object Comment(ServiceStore& store, const Object& param) {
    Question q;
    q.msg = String(param, "msg");
    q.nickname = String(param, "nickname");
    q.notebook = String(param, "notebook_uuid");
    q.title = String(param, "title");
    q.uuid = String(param, "question_uuid");
    q.time = std::time(nullptr);
    // A client's identifier is kept when it is well formed and new; otherwise the comment is
    // filed under one of the service's own.
    if (!IsQuestionId(q.uuid) || !store.AddQuestion(q)) {
        q.uuid = NewUuid();
        if (!store.AddQuestion(q))
            throw BadRequest{"cannot file the comment"};
    }
    Object reply;
    // Names the identifier actually used, which may not be the one the client sent; a later launch
    // has to ask with this one to learn of an answer.
    reply.set("question_uuid", q.uuid);
    return reply;
}

} // namespace

bool IsQuestionId(std::string_view id) {
    if (id.size() != 22)
        return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 may be.
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

ServiceResponse HandleServiceForm(ServiceStore& store, const ServiceSecrets& secrets, std::string_view form) {
    try {
        const std::string action = FormField(form, "action");
        if (action != "launch" && action != "comment")
            throw BadRequest{"unknown action"};
        const std::optional<std::string> plain =
            TryDecipherField(FormField(form, "param"), secrets.passPhrase, false, size_t{1} << 20);
        if (!plain)
            throw BadRequest{"param does not decipher"};
        // Stays null both when parsing throws and when the JSON is not an object, so the check
        // below gives one answer for the two.
        Object::Ptr envelope;
        try {
            Poco::JSON::Parser parser;
            const Poco::Dynamic::Var parsed = parser.parse(*plain);
            if (parsed.type() == typeid(Object::Ptr))
                envelope = parsed.extract<Object::Ptr>();
        } catch (const Poco::Exception&) {
        }
        if (!envelope)
            throw BadRequest{"param is not a JSON object"};
        // The action is written both in the form and inside the cipher text, and the two must
        // agree.
        if (String(*envelope, "api") != action)
            throw BadRequest{"api does not match the action"};
        if (String(*envelope, "api_version") != "0001")
            throw BadRequest{"unknown api_version"};
        // Checked before either action runs, so the store is neither read nor changed for a client
        // without the proof.
        if (String(*envelope, "checksum") != secrets.clientProof)
            throw BadRequest{"not a known client"};
        // Called only for its checks: the value must be there and be an integer, but is not used.
        Number(*envelope, "client_type");
        const Object::Ptr param = envelope->has("param") ? envelope->getObject("param") : nullptr;
        if (!param)
            throw BadRequest{"\"param\" must be an object"};
        Object reply = action == "launch" ? Launch(store, secrets, *param) : Comment(store, *param);
        reply.set("api", action);
        reply.set("api_version", "0001");
        return {200, "\xEF\xBB\xBF" + EncipherField(Stringify(reply), secrets.passPhrase, false)};
    } catch (const BadRequest& e) {
        return {400, "bad request: " + e.why + "\n"};
    } catch (const std::exception& e) {
        // The details go to the log; the client gets a fixed text.
        LogLine(std::string("service request failed: ") + e.what());
        return {500, "service error\n"};
    }
}

} // namespace velkin::server
