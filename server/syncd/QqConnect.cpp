/*
 * Asks the configured OpenID endpoint whose access token it was given and puts the outcome into a
 * QqTokenCheck. CheckQqToken first turns away bad input without touching the network, then fetches
 * the reply, and ReadOpenIdReply judges its body. Refused is a judgement on the sign-in itself,
 * while Unreachable means that no usable answer came back. SyncSession::Authorise counts only
 * Refused towards a lock, so the two must not be mixed up.
 */
#include "server/syncd/QqConnect.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/URI.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <memory>

namespace velkin::server {
namespace {

using Verdict = QqTokenCheck::Verdict;

constexpr size_t kMaxTokenBytes = 128;
constexpr std::streamsize kMaxReplyBytes = 16 * 1024;

// Runs before any request is made, so an empty, oversized or oddly spelt token costs no round
// trip.
bool PlausibleToken(const std::string& token) {
    return !token.empty() && token.size() <= kMaxTokenBytes && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
               c == '.';
    });
}

QqTokenCheck Refused(std::string reason) {
    return {Verdict::Refused, {}, std::move(reason)};
}

} // namespace

QqTokenCheck ReadOpenIdReply(const std::string& body, const std::string& appId) {
    // The outermost braces cut the object out of its wrapper: in `callback( {"openid":"A"} );`
    // find stops at index 10 and rfind at the last brace, and the text between them, braces
    // included, is parsed. A body such as `} {` has close before open and counts as having no
    // object.
    const auto open = body.find('{');
    const auto close = body.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {Verdict::Unreachable, {}, "the OpenID endpoint answered without a JSON object"};
    try {
        Poco::JSON::Parser parser;
        const auto object = parser.parse(body.substr(open, close - open + 1)).extract<Poco::JSON::Object::Ptr>();
        if (object->has("error"))
            return Refused("QQ Connect refused the token: " + object->optValue<std::string>("error_description", ""));
        const std::string clientId = object->optValue<std::string>("client_id", "");
        const std::string openId = object->optValue<std::string>("openid", "");
        // A missing client_id reads as empty and is refused here too, since CheckQqToken goes on
        // only with a non-empty appId.
        if (clientId != appId)
            return Refused("the token was issued to application \"" + clientId + "\"");
        if (openId.empty() || openId.size() > 64)
            return Refused("QQ Connect named no OpenID for the token");
        return {Verdict::Accepted, openId, {}};
    } catch (const Poco::Exception& e) {
        return {Verdict::Unreachable, {}, "the OpenID endpoint's answer is not JSON: " + e.displayText()};
    }
}

QqTokenCheck CheckQqToken(const QqConnectConfig& config, const std::string& accessToken) {
    if (!config.Configured())
        return Refused("QQ sign-ins are not configured");
    if (!PlausibleToken(accessToken))
        return Refused("the access token is not one QQ Connect issues");
    try {
        Poco::URI uri(config.openIdUrl);
        // Added through Poco::URI, so the token is joined on properly even when openIdUrl already
        // has a query.
        uri.addQueryParameter("access_token", accessToken);
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (uri.getScheme() == "https") {
            // The platform's trusted authorities, the peer's name checked against the host.
            Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                                     Poco::Net::Context::VERIFY_RELAXED, 9, true);
            session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(), context);
        } else if (uri.getScheme() == "http") {
            session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
        } else {
            return {Verdict::Unreachable, {}, "the OpenID endpoint is neither http nor https"};
        }
        session->setTimeout(Poco::Timespan(static_cast<long>(config.timeoutSeconds), 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        std::string body;
        char chunk[1024];
        // Ends with the stream, or once 16 full chunks of 1024 bytes have made up the 16384
        // allowed. The last read is usually short, so gcount, not the chunk's size, says how much
        // to append.
        while (in && static_cast<std::streamsize>(body.size()) < kMaxReplyBytes) {
            in.read(chunk, sizeof chunk);
            body.append(chunk, static_cast<size_t>(in.gcount()));
        }
        // An error status says nothing about the token, so it becomes Unreachable and is not
        // counted as a failed sign-in.
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
            return {Verdict::Unreachable, {}, "the OpenID endpoint answered " + std::to_string(response.getStatus())};
        return ReadOpenIdReply(body, config.appId);
    } catch (const Poco::Exception& e) {
        return {Verdict::Unreachable, {}, "the OpenID endpoint cannot be reached: " + e.displayText()};
    } catch (const std::exception& e) {
        return {Verdict::Unreachable, {}, std::string("the OpenID endpoint cannot be reached: ") + e.what()};
    }
}

} // namespace velkin::server
