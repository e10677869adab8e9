/*
 * Answers token lookups over HTTP on a loopback port, from a table the test fills. The server asks
 * the factory for a handler per request, and the handler looks the token up in the shared state
 * and writes the reply. Test and server threads meet only in that state, under its mutex, so
 * tokens can be added while the server runs.
 */
#include "tests/server/syncd/QqConnectStandIn.h"

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>

namespace velkin::server::testing {

struct QqConnectStandIn::State {
    // Guards both the token table and the request count.
    std::mutex mutex;
    // Access token to its pair of application id and OpenID, in that order.
    std::map<std::string, std::pair<std::string, std::string>> tokens;
    int requests = 0;
};

namespace {

class MeHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit MeHandler(std::shared_ptr<QqConnectStandIn::State> state) : m_state(std::move(state)) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        const Poco::URI uri(request.getURI());
        // Stays empty when the request has no access_token; if the parameter is repeated, the last
        // value wins.
        std::string token;
        for (const auto& [name, value] : uri.getQueryParameters())
            if (name == "access_token")
                token = value;
        std::string body;
        {
            // Held until the body is built, because found points into the table. It is released
            // before sending, so a slow reader does not hold up AddToken or other requests.
            std::lock_guard lock(m_state->mutex);
            ++m_state->requests;
            const auto found = m_state->tokens.find(token);
            // A wrong path gets 404 with an empty body but has been counted already. An unknown
            // token keeps the default status 200, so a caller must read the body to see the error.
            if (uri.getPath() != "/oauth2.0/me")
                response.setStatus(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
            else if (found == m_state->tokens.end())
                body = "callback( {\"error\":100016,\"error_description\":\"access token check failed\"} );\n";
            else
                body = "callback( {\"client_id\":\"" + found->second.first + "\",\"openid\":\"" + found->second.second +
                       "\"} );\n";
        }
        response.setContentType("text/plain");
        response.sendBuffer(body.data(), body.size());
    }

private:
    std::shared_ptr<QqConnectStandIn::State> m_state;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(std::shared_ptr<QqConnectStandIn::State> state) : m_state(std::move(state)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // The server owns the returned handler and deletes it after the request.
        return new MeHandler(m_state);
    }

private:
    std::shared_ptr<QqConnectStandIn::State> m_state;
};

} // namespace

QqConnectStandIn::QqConnectStandIn() : m_state(std::make_shared<State>()) {
    // Port 0 lets the system choose a free port, so several instances can run at once; OpenIdUrl
    // reads the chosen one back.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    // The HTTP server takes ownership of both the factory and the parameters.
    m_server = std::make_unique<Poco::Net::HTTPServer>(new Factory(m_state), socket, new Poco::Net::HTTPServerParams);
    m_server->start();
}

QqConnectStandIn::~QqConnectStandIn() {
    // True also ends connections that are still being served, instead of only refusing new ones.
    m_server->stopAll(true);
}

void QqConnectStandIn::AddToken(const std::string& token, const std::string& appId, const std::string& openId) {
    std::lock_guard lock(m_state->mutex);
    // Adding a known token again replaces its ids.
    m_state->tokens[token] = {appId, openId};
}

std::string QqConnectStandIn::OpenIdUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_server->port()) + "/oauth2.0/me";
}

int QqConnectStandIn::Requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::string QqConnectStandIn::ServerSection(const std::string& appId) const {
    return "[qq]\napp_id = " + appId + "\nopenid_url = " + OpenIdUrl() + "\n";
}

} // namespace velkin::server::testing
