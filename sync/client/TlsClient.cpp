/*
 * Makes TLS client contexts and opens connections from them. InitTlsClient builds a context from a
 * CA file and publishes it under g_mutex, and TlsClient hands out shared ownership of it. Open
 * connects, ties the certificate check to the requested host and performs the handshake, all
 * against one deadline. Each SSL_CTX carries a pointer to its TlsClientContext, which leads
 * OpenSSL's callback back to the CA names.
 */
#include "sync/client/TlsClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <mutex>

#include <unistd.h>

namespace velkin::sync {
namespace {

// Where the context keeps its TlsClientContext, for the verification callback.
int OwnerIndex() {
    // Allocated once, on first use, so that storing and looking up the owner use the same slot.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int VerifyCallback(int ok, X509_STORE_CTX* store) {
    if (ok)
        return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl)
        return 0;
    return VkInvalidCertHandler(X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_current_cert(store),
                                SSL_get_SSL_CTX(ssl))
               ? 1
               : 0;
}

std::string OpenSslError() {
    // Takes the oldest queued error and drops the rest, because leftovers in the thread's queue
    // could be mistaken for the cause of a later failure.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

std::mutex g_mutex;
std::shared_ptr<TlsClientContext> g_context;

} // namespace

bool VkInvalidCertHandler(int error, X509* failing, SSL_CTX* context) {
    if (error != X509_V_ERR_CERT_HAS_EXPIRED || !failing || !context)
        return false;
    const auto* owner = static_cast<const TlsClientContext*>(SSL_CTX_get_ex_data(context, OwnerIndex()));
    STACK_OF(X509_NAME)* names = owner ? owner->CaNames() : nullptr;
    if (!names)
        return false;
    const X509_NAME* issuer = X509_get_issuer_name(failing);
    for (int i = 0; i < sk_X509_NAME_num(names); ++i)
        if (X509_NAME_cmp(issuer, sk_X509_NAME_value(names, i)) == 0)
            return true;
    return false;
}

std::shared_ptr<TlsClientContext> TlsClientContext::Make(const std::string& caFile, std::string& error) {
    std::shared_ptr<TlsClientContext> made(new TlsClientContext);
    made->m_ctx = SSL_CTX_new(TLS_client_method());
    if (!made->m_ctx) {
        error = "TLS context: " + OpenSslError();
        return nullptr;
    }
    SSL_CTX* ctx = made->m_ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyCallback);
    SSL_CTX_set_verify_depth(ctx, 9);
    // Missing system locations are not fatal; the error is cleared so that it does not turn up in
    // a later message.
    if (SSL_CTX_set_default_verify_paths(ctx) != 1)
        ERR_clear_error();
    made->m_caNames = sk_X509_NAME_new_null();
    STACK_OF(X509_NAME)* names = made->m_caNames;
    // A plain pointer without ownership: the context object owns the SSL_CTX and not the other way
    // round.
    SSL_CTX_set_ex_data(ctx, OwnerIndex(), made.get());
    if (!caFile.empty()) {
        // Adds to the system's locations and does not replace them. On failure the shared pointer
        // frees the half-made context.
        if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
            error = "cannot use the CA file " + caFile + ": " + OpenSslError();
            return nullptr;
        }
        if (SSL_add_file_cert_subjects_to_stack(names, caFile.c_str()) != 1 || sk_X509_NAME_num(names) == 0) {
            error = "no certificate in the CA file " + caFile;
            ERR_clear_error();
            return nullptr;
        }
    }
    return made;
}

TlsClientContext::~TlsClientContext() {
    // Drops one reference and accepts null, as when SSL_CTX_new failed. An SSL still open keeps
    // the SSL_CTX through its own reference.
    SSL_CTX_free(m_ctx);
    sk_X509_NAME_pop_free(m_caNames, X509_NAME_free);
}

std::unique_ptr<TlsChannel> TlsClientContext::Open(const std::string& host, int port,
                                                   TlsChannel::Clock::time_point deadline, std::string& error,
                                                   int cancelFd) const {
    // The time left for connecting, raised to at least 1 ms when the deadline has passed. The
    // handshake shares the deadline: of 120 s, a connect that took 5 s leaves it 115.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TlsChannel::Clock::now());
    const int fd = ConnectTcp(host, port, std::max(left, std::chrono::milliseconds(1)));
    if (fd < 0) {
        error = "cannot connect to " + host + ":" + std::to_string(port);
        return nullptr;
    }
    SSL* ssl = SSL_new(m_ctx);
    // No channel exists yet to take the descriptor, so it is closed by hand.
    if (!ssl) {
        error = "TLS: " + OpenSslError();
        ::close(fd);
        return nullptr;
    }
    SSL_set_fd(ssl, fd);
    // The certificate must name the host we asked for: an address in its IP entries, a name
    // in its DNS entries.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool isAddress = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    // Parsing a name as an address fails and queues an error, which is cleared first. Only a name
    // is sent as server name, since that TLS extension does not permit literal addresses.
    if (!isAddress) {
        ERR_clear_error();
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
    }
    auto channel = std::make_unique<TlsChannel>(ssl, fd);
    // Both are set before Connect, whose waits they are meant to end.
    channel->SetDeadline(deadline);
    channel->SetCancelDescriptor(cancelFd);
    if (!channel->Connect()) {
        // Read while the channel still exists. A certificate failure is reported by its own text,
        // which says more than the general handshake error.
        const long verify = SSL_get_verify_result(ssl);
        error = "TLS handshake with " + host + ": " +
                (verify != X509_V_OK ? std::string(X509_verify_cert_error_string(verify)) : channel->Error());
        return nullptr;
    }
    return channel;
}

bool InitTlsClient(const std::string& caFile) {
    std::string error;
    // Done outside the lock, so reading the file does not hold up TlsClient. A failure leaves the
    // earlier context in place.
    auto made = TlsClientContext::Make(caFile, error);
    if (!made)
        return false;
    std::lock_guard lock(g_mutex);
    g_context = std::move(made);
    return true;
}

// Null until InitTlsClient has succeeded. The copy keeps a context usable for its holder after a
// replacement.
std::shared_ptr<TlsClientContext> TlsClient() {
    std::lock_guard lock(g_mutex);
    return g_context;
}

} // namespace velkin::sync
