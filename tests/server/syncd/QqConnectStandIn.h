#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Poco::Net {
class HTTPServer;
}

namespace velkin::server::testing {

// QQ Connect's OpenID endpoint as a small HTTP server on loopback: it answers each token it
// was given with its application and OpenID, in QQ Connect's `callback( ... );` form, and
// every other token with QQ Connect's error.
class QqConnectStandIn {
public:
    QqConnectStandIn();
    ~QqConnectStandIn();

    void AddToken(const std::string& token, const std::string& appId, const std::string& openId);
    std::string OpenIdUrl() const;
    int Requests() const;

    // The [qq] section of a server that trusts this stand-in for application `appId`.
    std::string ServerSection(const std::string& appId) const;

    struct State; // shared with the server's handlers

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

} // namespace velkin::server::testing
