/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes them
 * as PEM files for TLS tests. WriteCertificates drives the rest: it generates two P-256 keys, has
 * Make build the self-signed CA first and the server certificate second, then writes the results
 * through WriteFile. That order matters because Extend takes data from the finished CA for the
 * server certificate. Each call generates new keys, so two calls with one caName give CAs that
 * share a name but not a key.
 */
#include "tests/sync/client/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace velkin::sync::testing {
namespace {

constexpr long kDay = 24 * 60 * 60;

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};

std::unique_ptr<X509_NAME, Free> Name(const std::string& cn) {
    std::unique_ptr<X509_NAME, Free> name(X509_NAME_new());
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    return name;
}

void Extend(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context hands both certificates to the extension code: "hash" is computed from the
    // public key of cert, and "keyid" is taken from the subject key identifier of issuer.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext || X509_add_ext(cert, ext, -1) != 1)
        throw std::runtime_error("certificate extension");
    // X509_add_ext stores a copy, so ext still belongs to this function.
    X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, Free> Make(EVP_PKEY* key, X509_NAME* subject, X509* issuer, X509_NAME* issuerName,
                                 EVP_PKEY* signer, long fromDays, long toDays, const std::string& names) {
    std::unique_ptr<X509, Free> cert(X509_new());
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // The field counts from zero: 2 means X.509 version 3, the version that can carry extensions.
    X509_set_version(cert.get(), 2);
    // Both dates are offsets from now. A plan of -10 to -1 days gives -864000 and -86400 seconds,
    // a certificate that expired a day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * kDay);
    X509_set_subject_name(cert.get(), subject);
    X509_set_issuer_name(cert.get(), issuerName);
    // The key must be set before the extensions, since the subject key identifier is a hash of it.
    X509_set_pubkey(cert.get(), key);
    X509* from = issuer ? issuer : cert.get();
    Extend(cert.get(), from, NID_basic_constraints, issuer ? "critical,CA:FALSE" : "critical,CA:TRUE");
    Extend(cert.get(), from, NID_subject_key_identifier, "hash");
    if (issuer) {
        Extend(cert.get(), from, NID_authority_key_identifier, "keyid:always");
        Extend(cert.get(), from, NID_ext_key_usage, "serverAuth");
        Extend(cert.get(), from, NID_subject_alt_name, names);
    } else {
        Extend(cert.get(), from, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign(cert.get(), signer, EVP_sha256()) == 0)
        throw std::runtime_error("certificate signature");
    return cert;
}

template <class Write> void WriteFile(const std::filesystem::path& path, Write write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || !write(f))
        throw std::runtime_error("cannot write " + path.string());
    std::fclose(f);
}

} // namespace

void WriteCertificates(const std::string& dir, const CertificatePlan& plan) {
    std::filesystem::create_directories(dir);
    std::unique_ptr<EVP_PKEY, Free> caKey(EVP_EC_gen("P-256")), serverKey(EVP_EC_gen("P-256"));
    auto caName = Name(plan.caName);
    auto serverName = Name("localhost");
    // The CA itself is valid: only the server certificate carries the plan's dates.
    auto ca = Make(caKey.get(), caName.get(), nullptr, caName.get(), caKey.get(), -10, 3650, "");
    auto server = Make(serverKey.get(), serverName.get(), ca.get(), caName.get(), caKey.get(), plan.validFromDays,
                       plan.validToDays, plan.serverNames);
    const std::filesystem::path d(dir);
    WriteFile(d / "ca.pem", [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    WriteFile(d / "server.pem", [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    WriteFile(d / "server.key", [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

} // namespace velkin::sync::testing
