#pragma once

#include "sync/transport/TlsChannel.h"

#include <chrono>
#include <memory>
#include <string>

struct ssl_ctx_st;
struct x509_st;
struct stack_st_X509_NAME;

namespace velkin::sync {

// The TLS client context of the sync connection: peer verification against the configured CA
// file and the platform's CAs, the server's host name checked, TLS 1.2 or newer.
class TlsClientContext {
public:
    // `caFile` is the PEM file of the deployment's CA, or the one a self-hosted server's
    // profile names; empty for the platform's CAs alone. Nothing when the file cannot be read.
    static std::shared_ptr<TlsClientContext> Make(const std::string& caFile, std::string& error);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    // Connects to host:port and completes the handshake before `deadline`; the certificate
    // must be valid for `host`. Readiness of `cancelFd` (when not -1) ends every wait of the
    // channel. Null with the reason in `error`.
    std::unique_ptr<TlsChannel> Open(const std::string& host, int port, TlsChannel::Clock::time_point deadline,
                                     std::string& error, int cancelFd = -1) const;

    ssl_ctx_st* Native() const { return m_ctx; }
    // The subjects of the configured CA file's certificates.
    stack_st_X509_NAME* CaNames() const { return m_caNames; }

private:
    TlsClientContext() = default;
    ssl_ctx_st* m_ctx = nullptr;
    stack_st_X509_NAME* m_caNames = nullptr;
};

// VkInvalidCertHandler's rule: a verification error is overlooked only when it is "certificate
// has expired" and the expired certificate was issued by a CA of the configured CA file. Every
// other error, and an expired certificate of any other issuer, fails the handshake.
bool VkInvalidCertHandler(int error, x509_st* failing, ssl_ctx_st* context);

// The process's context, made at start-up; false (and the previous one kept) when the CA file
// cannot be used.
bool InitTlsClient(const std::string& caFile);
std::shared_ptr<TlsClientContext> TlsClient();

} // namespace velkin::sync
