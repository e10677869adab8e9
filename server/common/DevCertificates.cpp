/*
 * Makes a TLS identity for local tests: two P-256 keys, a self-signed CA certificate, and a
 * localhost certificate signed with the CA's key. WriteDevCertificates runs the steps in a fixed
 * order, since the server certificate takes its issuer name and authority key identifier from the
 * finished CA. Output files are opened only after both certificates exist, so a failed generation
 * leaves older ones as they were. OpenSSL objects sit in owning pointers, so an early return frees
 * them.
 */
#include "server/common/DevCertificates.h"

#include "base/UniqueFd.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

namespace velkin::server {
namespace {

template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;

constexpr long kDay = 24 * 60 * 60;

// Reports the oldest queued error, usually the one nearest the cause, and clears the rest, so that
// a later failure is not explained by a leftover.
std::string OpenSslError(const char* what) {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Splits at every slash, with no escape for one inside a value: "/O=Ab/CN=x" is cut at index 5
// into "O=Ab" and "CN=x", added in that order. Text without a leading slash becomes the CN whole.
// Null when a part has no equals sign or OpenSSL refuses a field or value.
NamePtr MakeName(const std::string& text) {
    NamePtr name(X509_NAME_new());
    auto add = [&](const std::string& field, const std::string& value) {
        return X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
    };
    if (text.empty() || text.front() != '/')
        return add("CN", text) ? std::move(name) : nullptr;
    size_t at = 1;
    while (at < text.size()) {
        const size_t next = text.find('/', at);
        const std::string part = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const size_t eq = part.find('=');
        if (eq == std::string::npos || !add(part.substr(0, eq), part.substr(eq + 1)))
            return nullptr;
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return name;
}

// The context gives OpenSSL both certificates, from which "hash" and "keyid:always" are worked
// out. The subject's public key must therefore be set before this runs, and an issuer must already
// carry its own key identifier.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A null `issuer` asks for a CA certificate, which then serves as its own issuer for the
// extensions; the caller passes the `issuerName` and `signer` that match.
CertPtr MakeCertificate(EVP_PKEY* key, X509_NAME* subject, X509* issuer, X509_NAME* issuerName, EVP_PKEY* signer,
                        long days) {
    CertPtr cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // Clears the top bit, so that the serial's DER form needs no extra leading zero byte and stays
    // within 16 bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Version 2 stands for X.509 v3, counted from zero, which extensions require. Validity starts
    // a day back, so a machine whose clock runs a little behind accepts the certificate at once.
    const bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
                    X509_set_version(cert.get(), 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) &&
                    X509_set_subject_name(cert.get(), subject) == 1 &&
                    X509_set_issuer_name(cert.get(), issuerName) == 1 && X509_set_pubkey(cert.get(), key) == 1;
    BN_free(bn);
    if (!ok)
        return nullptr;
    X509* issuerCert = issuer ? issuer : cert.get();
    const bool isCa = issuer == nullptr;
    if (!AddExtension(cert.get(), issuerCert, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "critical,CA:FALSE") ||
        !AddExtension(cert.get(), issuerCert, NID_key_usage,
                      isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment") ||
        !AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash"))
        return nullptr;
    if (!isCa && (!AddExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always") ||
                  !AddExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth") ||
                  !AddExtension(cert.get(), issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")))
        return nullptr;
    // Signed last, because the signature covers every field and extension set above.
    if (X509_sign(cert.get(), signer, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

bool WritePem(const std::string& path, mode_t mode, const std::function<bool(FILE*)>& write, std::string& error) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    // The mode again: open's is narrowed by the umask, and a file that was there keeps its own.
    if (!fd || ::fchmod(fd.get(), mode) != 0) {
        error = "cannot write " + path;
        return false;
    }
    FILE* f = ::fdopen(fd.get(), "w");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    static_cast<void>(fd.release()); // the stream closes it from here on
    const bool ok = write(f);
    // fclose comes first in the test, so the stream is closed even when `write` failed. Its result
    // counts because buffered data may be written only here.
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

bool WriteDevCertificates(const std::string& dir, const std::string& caName, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) {
        error = OpenSslError("key generation");
        return false;
    }
    NamePtr caSubject = MakeName(caName);
    NamePtr serverSubject = MakeName("localhost");
    if (!caSubject || !serverSubject) {
        error = "cannot use \"" + caName + "\" as the CA's name";
        return false;
    }
    CertPtr ca = MakeCertificate(caKey.get(), caSubject.get(), nullptr, caSubject.get(), caKey.get(), 3650);
    if (!ca) {
        error = OpenSslError("CA certificate");
        return false;
    }
    CertPtr server = MakeCertificate(serverKey.get(), serverSubject.get(), ca.get(), caSubject.get(), caKey.get(), 825);
    if (!server) {
        error = OpenSslError("server certificate");
        return false;
    }
    const std::filesystem::path d(dir);
    return WritePem((d / "ca.pem").string(), 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; }, error) &&
           WritePem((d / "server.pem").string(), 0644, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; },
                    error) &&
           WritePem((d / "server.key").string(), 0600,
                    [&](FILE* f) {
                        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
                    },
                    error);
}

} // namespace velkin::server
