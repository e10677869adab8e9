/*
 * Prepares a browser sign-in and reads what the browser brings back. A caller makes a fresh value
 * with NewQqState, passes it to QqAuthorizeAddress and later gives the same value to
 * ReadQqRedirect, which yields a token only when the two match. In between, QqLandingPage turns
 * the fragment into a query. Nothing is remembered here, so the caller has to keep the state value
 * until the redirect arrives.
 */
#include "sync/client/QqSignIn.h"

#include "config/Deployment.h"
#include "config/Profile.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>

namespace velkin::sync {
namespace {

// The profile wins over the deployment. An empty profile value counts as unset, so it cannot blank
// out a built-in one.
std::string Setting(std::string_view name) {
    const std::string own = GetProfileString(profile::kConfig, std::string(name));
    if (!own.empty())
        return own;
    const auto& values = BuiltinDeployment().values;
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QqConnectClient QqConnectSettings() {
    return {Setting("QqClientId"), Setting("QqAuthorizeUrl")};
}

std::string NewQqState() {
    unsigned char bytes[16];
    // Without random bytes the state is empty, and ReadQqRedirect refuses an empty expected state.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    std::string state;
    for (const unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        state += two;
    }
    return state;
}

std::string PercentEncode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Unsigned, because a negative char would be widened: 0xE9 would print as FFFFFFE9 and be
        // cut to "%FF" by the four-byte buffer.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += c;
        } else {
            char three[4];
            std::snprintf(three, sizeof three, "%%%02X", u);
            out += three;
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "%4A" gives 4 * 16 + 10 = 74, the letter J. The step of 2 skips the digits and the
            // loop's own step the percent sign. A malformed escape falls through and is kept
            // literally.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string QqAuthorizeAddress(const QqConnectClient& client, std::string_view redirect, std::string_view state) {
    const char separator = client.authorizeUrl.find('?') == std::string::npos ? '?' : '&';
    return client.authorizeUrl + separator + "response_type=token&client_id=" + PercentEncode(client.clientId) +
           "&redirect_uri=" + PercentEncode(redirect) + "&state=" + PercentEncode(state) + "&scope=get_user_info";
}

QqRedirect ReadQqRedirect(std::string_view parameters, std::string_view expectedState) {
    std::string token, state;
    bool stateSeen = false;
    while (!parameters.empty()) {
        const size_t end = parameters.find('&');
        const std::string_view pair = parameters.substr(0, end);
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
        const size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string value =
            equals == std::string_view::npos ? std::string() : PercentDecode(pair.substr(equals + 1));
        // The first non-empty token counts, while the first state counts even when empty; later
        // duplicates are ignored.
        if (name == "access_token" && token.empty())
            token = value;
        else if (name == "state" && !stateSeen) {
            state = value;
            stateSeen = true;
        }
    }
    QqRedirect r;
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. Its running time does not depend on where they differ.
    if (expectedState.empty() || state.size() != expectedState.size() ||
        CRYPTO_memcmp(state.data(), expectedState.data(), state.size()) != 0) {
        r.outcome = QqRedirect::Outcome::WrongState;
        return r;
    }
    // The state matched but no token came: the outcome keeps its default, Refused.
    if (token.empty())
        return r;
    r.outcome = QqRedirect::Outcome::Token;
    r.accessToken = std::move(token);
    return r;
}

std::string QqLandingPage(std::string_view tokenPath) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velkin</title></head><body><script>"
           "var p = location.hash ? location.hash.substring(1) : location.search.substring(1);"
           "location.replace('" +
           std::string(tokenPath) + "?' + p);</script></body></html>";
}

} // namespace velkin::sync
