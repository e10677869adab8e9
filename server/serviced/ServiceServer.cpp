/*
 * Serves the form API, the release archives and the answer pages over HTTPS. Start builds the TLS
 * socket and a Poco HTTPServer, whose threads ask Factory for a new Handler per request;
 * handleRequest then picks the method by path and verb. The handlers share one config, one store
 * and one set of secrets by reference, so these must outlive the server, and the store is called
 * from several threads at once. The destructor stops the server first for that reason.
 */
#include "server/serviced/ServiceServer.h"

#include "server/common/Log.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace velkin::server {
namespace {

namespace fs = std::filesystem;
using namespace Poco::Net;

// Reads and drops what is left of a refused body, up to a bound, so that the client, still
// sending, reads the answer instead of a reset connection.
void Drain(std::istream& in, std::streamsize bound) {
    char buffer[8192];
    // A short read puts the stream in its fail state, so the loop ends with the body as well as
    // with the bound.
    while (bound > 0 && in.read(buffer, std::min<std::streamsize>(sizeof buffer, bound)))
        bound -= in.gcount();
}

// Can run once per response: send() puts the status line and headers on the wire, so all of them
// are set before it.
void Send(HTTPServerResponse& response, int status, const std::string& body, const std::string& type = "text/plain") {
    response.setStatus(static_cast<HTTPResponse::HTTPStatus>(status));
    response.setContentType(type);
    response.setContentLength(static_cast<std::streamsize>(body.size()));
    response.send() << body;
}

// Goes through the input once, so an ampersand added by an escape is not escaped again. Single
// quotes pass through: the result belongs in element text or double-quoted attributes.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

class Handler : public HTTPRequestHandler {
public:
    Handler(const ServiceConfig& config, ServiceStore& store, const ServiceSecrets& secrets)
        : m_config(config), m_store(store), m_secrets(secrets) {}

    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
        try {
            const std::string& uri = request.getURI();
            // The URI is compared as sent, undecoded and with its query: "/api/boss/?x=1" is not
            // the API path. A known path with another method also gets 404.
            if (uri == "/api/boss/" && request.getMethod() == HTTPRequest::HTTP_POST)
                Boss(request, response);
            else if (uri.starts_with("/releases/") && request.getMethod() == HTTPRequest::HTTP_GET)
                ReleaseFile(uri.substr(10), request, response);
            else if (uri.starts_with("/answers/") && request.getMethod() == HTTPRequest::HTTP_GET)
                AnswerPage(uri.substr(9), response);
            else
                Send(response, 404, "not found\n");
        } catch (const std::exception& e) {
            LogLine(request.clientAddress().toString() + ": " + e.what());
            // Once the headers are out no other status can be sent, and the reply just ends early.
            if (!response.sent())
                Send(response, 500, "service error\n");
        }
    }

private:
    void Boss(HTTPServerRequest& request, HTTPServerResponse& response) {
        constexpr std::streamsize kDrainBound = std::streamsize{8} << 20;
        // A declared length over the limit is refused without storing the body. Up to 8 MiB the
        // body is drained first; a longer one is answered at once.
        if (request.hasContentLength() &&
            request.getContentLength64() > static_cast<Poco::Int64>(m_config.maxBodyBytes)) {
            if (request.getContentLength64() <= kDrainBound)
                Drain(request.stream(), kDrainBound);
            Send(response, 413, "request too large\n");
            return;
        }
        std::string body;
        std::istream& in = request.stream();
        char buffer[8192];
        // The last read usually comes up short and fails, yet gcount still tells what it brought:
        // 10000 bytes arrive as 8192, then 1808, then 0.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            body.append(buffer, static_cast<size_t>(in.gcount()));
            // Counts what really came, for a body sent without a length. `body` passes the limit
            // by at most one buffer.
            if (body.size() > m_config.maxBodyBytes) {
                Drain(in, kDrainBound);
                Send(response, 413, "request too large\n");
                return;
            }
        }
        const ServiceResponse r = HandleServiceForm(m_store, m_secrets, body);
        if (r.status != 200)
            LogLine(request.clientAddress().toString() + ": " + std::to_string(r.status) + " " +
                    r.body.substr(0, r.body.find('\n')));
        Send(response, r.status, r.body);
    }

    void ReleaseFile(const std::string& name, HTTPServerRequest& request, HTTPServerResponse& response) {
        // The name must be a single component without a leading dot, so "..", hidden files and
        // subfolders get 404. This has to come before the name is joined to the folder.
        if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) {
            Send(response, 404, "not found\n");
            return;
        }
        const fs::path path = fs::path(m_config.releases) / name;
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        std::ifstream in(path, std::ios::binary);
        if (ec || !in) {
            Send(response, 404, "not found\n");
            return;
        }
        // "bytes=N-": a download that resumes.
        std::uintmax_t from = 0;
        const std::string range = request.get("Range", "");
        // Only an open-ended range is honoured; another form, such as "bytes=0-99", is ignored and
        // the whole file is sent with 200.
        if (range.starts_with("bytes=") && range.ends_with("-")) {
            const auto [end, rc] = std::from_chars(range.data() + 6, range.data() + range.size() - 1, from);
            if (rc != std::errc() || end != range.data() + range.size() - 1 || from > size) {
                response.set("Content-Range", "bytes */" + std::to_string(size));
                Send(response, 416, "");
                return;
            }
            response.setStatus(HTTPResponse::HTTP_PARTIAL_CONTENT);
            response.set("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(size ? size - 1 : 0) +
                                              "/" + std::to_string(size));
        }
        response.set("Accept-Ranges", "bytes");
        response.setContentType("application/octet-stream");
        // For "bytes=400-" of a 1000-byte file this is 600, beside the Content-Range "bytes
        // 400-999/1000".
        response.setContentLength64(static_cast<Poco::Int64>(size - from));
        in.seekg(static_cast<std::streamoff>(from));
        std::ostream& out = response.send();
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            out.write(buffer, in.gcount());
    }

    // Makes the same lookup as Launch, with one identifier; no result gives 404. Title and message
    // come from a client's comment, so they are escaped.
    void AnswerPage(const std::string& uuid, HTTPServerResponse& response) {
        const auto answered = m_store.Answered({uuid});
        if (answered.empty()) {
            Send(response, 404, "not found\n");
            return;
        }
        const Question& q = answered.front();
        Send(response, 200,
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + Html(q.title) +
                 "</title></head><body><h1>" + Html(q.title) + "</h1><p>" + Html(q.msg) + "</p><h2>Answer</h2><p>" +
                 Html(q.answer) + "</p></body></html>\n",
             "text/html; charset=utf-8");
    }

    const ServiceConfig& m_config;
    ServiceStore& m_store;
    const ServiceSecrets& m_secrets;
};

class Factory : public HTTPRequestHandlerFactory {
public:
    Factory(const ServiceConfig& config, ServiceStore& store, const ServiceSecrets& secrets)
        : m_config(config), m_store(store), m_secrets(secrets) {}
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
        return new Handler(m_config, m_store, m_secrets);
    }

private:
    const ServiceConfig& m_config;
    ServiceStore& m_store;
    const ServiceSecrets& m_secrets;
};

} // namespace

ServiceServer::ServiceServer(const ServiceConfig& config, ServiceStore& store, ServiceSecrets secrets)
    : m_config(config), m_store(store), m_secrets(std::move(secrets)) {}

ServiceServer::~ServiceServer() {
    Stop();
}

bool ServiceServer::Start(std::string& error) {
    try {
        Context::Params params;
        params.privateKeyFile = m_config.privateKey;
        params.certificateFile = m_config.certificate;
        // Clients are not asked for a certificate; they prove themselves by the checksum in the
        // form instead.
        params.verificationMode = Context::VERIFY_NONE;
        params.cipherList = "HIGH:!aNULL:!MD5:!RC4";
        Context::Ptr context = new Context(Context::TLS_SERVER_USE, params);
        context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
        SecureServerSocket socket(SocketAddress(m_config.listenHost, static_cast<Poco::UInt16>(m_config.listenPort)),
                                  64, context);
        // Asked of the bound socket, since a configured port of 0 lets the system choose.
        const int port = socket.address().port();
        // Has to happen before the server starts, because handlers read the same secrets without a
        // lock.
        if (m_secrets.publicUrl.empty())
            m_secrets.publicUrl = "https://" + m_config.listenHost + ":" + std::to_string(port);
        auto* serverParams = new HTTPServerParams;
        serverParams->setMaxThreads(static_cast<int>(m_config.threads));
        serverParams->setMaxQueued(256);
        serverParams->setTimeout(Poco::Timespan(30, 0));
        // One request per connection: an idle client does not hold a thread, and the undrained
        // rest of a refused body is not taken for a next request.
        serverParams->setKeepAlive(false);
        m_server = std::make_unique<HTTPServer>(new Factory(m_config, m_store, m_secrets), socket, serverParams);
        m_server->start();
        LogLine("listening on " + m_config.listenHost + ":" + std::to_string(port));
        return true;
    } catch (const Poco::Exception& e) {
        error = e.displayText();
        return false;
    }
}

// Current connections are closed, not waited for. The reset makes a second call do nothing, as
// when the destructor follows an explicit Stop.
void ServiceServer::Stop() {
    if (m_server) {
        m_server->stopAll(true);
        m_server.reset();
    }
}

} // namespace velkin::server
