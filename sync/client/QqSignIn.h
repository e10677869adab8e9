#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin::sync {

// QQ sign-in in the user's own browser: QQ Connect's authorisation page sends the browser back
// to a receiver of this program on 127.0.0.1 with the access token, which the sync login then
// carries for the server to check. The `state` ties the answer to the request this program
// made, so that no other page can hand it a token of someone else's.

// Where the QQ Connect application and its authorisation page are: deployment settings that a
// profile may override for a self-hosted service.
struct QqConnectClient {
    std::string clientId;
    std::string authorizeUrl; // for example https://graph.qq.com/oauth2.0/authorize
    bool Configured() const { return !clientId.empty() && !authorizeUrl.empty(); }
};
QqConnectClient QqConnectSettings();

// 32 hexadecimal digits from the system's random source.
std::string NewQqState();

// The authorisation page's address for the token flow, its values percent-encoded.
std::string QqAuthorizeAddress(const QqConnectClient& client, std::string_view redirect, std::string_view state);

// What the browser brought back, read from the parameters of the redirect ("a=b&c=d", taken
// from the query or the fragment).
struct QqRedirect {
    enum class Outcome { Token, Refused, WrongState } outcome = Outcome::Refused;
    std::string accessToken;
};
QqRedirect ReadQqRedirect(std::string_view parameters, std::string_view expectedState);

// The page served at the redirect address: it hands the fragment, which browsers never send,
// to the receiver as a query.
std::string QqLandingPage(std::string_view tokenPath);

std::string PercentEncode(std::string_view text);
std::string PercentDecode(std::string_view text);

} // namespace velkin::sync
