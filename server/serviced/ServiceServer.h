#pragma once

#include "server/serviced/ServiceConfig.h"
#include "server/serviced/ServiceHandler.h"
#include "server/serviced/ServiceStore.h"

#include <memory>
#include <string>

namespace Poco::Net {
class HTTPServer;
}

namespace velkin::server {

// The service on POCO's HTTP server over TLS: POST /api/boss/, the release files under
// /releases/ (resumable with a Range header), and a plain page per answer under /answers/.
class ServiceServer {
public:
    ServiceServer(const ServiceConfig& config, ServiceStore& store, ServiceSecrets secrets);
    ~ServiceServer();
    // Binds, starts serving and logs "listening on HOST:PORT"; false with the reason in `error`.
    bool Start(std::string& error);
    void Stop();

private:
    const ServiceConfig& m_config;
    ServiceStore& m_store;
    ServiceSecrets m_secrets;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

} // namespace velkin::server
