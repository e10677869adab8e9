#pragma once

#include <optional>
#include <string>

namespace velkin::server {

// The [qq] section of the configuration: the QQ Connect application this server accepts
// sign-ins of, and the endpoint that names the user an access token belongs to.
struct QqConnectConfig {
    std::string appId;
    std::string openIdUrl; // for example https://graph.qq.com/oauth2.0/me
    unsigned timeoutSeconds = 10;
    bool Configured() const { return !appId.empty() && !openIdUrl.empty(); }
};

// What the OpenID endpoint said about a token.
struct QqTokenCheck {
    enum class Verdict { Accepted, Refused, Unreachable } verdict = Verdict::Unreachable;
    std::string openId; // with Accepted
    std::string reason; // for the log
};

// Asks QQ Connect whom an access token belongs to. A token is accepted only when the endpoint
// names an OpenID for it and the token was issued to the configured application, so that a
// token some other site obtained from the user cannot sign in here.
QqTokenCheck CheckQqToken(const QqConnectConfig& config, const std::string& accessToken);

// The OpenID endpoint's answer: `callback( {...} );` or the bare JSON object.
QqTokenCheck ReadOpenIdReply(const std::string& body, const std::string& appId);

} // namespace velkin::server
