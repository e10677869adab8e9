/*
 * Writes a set of development certificates to a temporary folder and judges it with OpenSSL
 * itself, not by the text of the files. The certificates are read back and put through chain and
 * name checks, then the key is matched to the server certificate and the folder's contents are
 * counted. The small deleters tie the C handles to unique_ptr, so a failed assertion leaks none of
 * them.
 */
#include "server/common/DevCertificates.h"

#include "tests/support/TempDir.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace velkin::server {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Cert = std::unique_ptr<X509, CertFree>;

Cert ReadCert(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "r"));
    // A missing file and one without a PEM certificate both give a null Cert, which the test
    // asserts on.
    return Cert(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Whether `cert` verifies against `ca` alone for the given host name or IP address.
bool Verifies(X509* cert, X509* ca, const char* host, const char* ip) {
    // A new store holds no certificates, not even the system's, so `ca` is the only possible root.
    // The store takes its own reference; the caller keeps its own.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert, nullptr);
    // The parameters belong to the context and are not freed here. The names set on them take
    // effect in X509_verify_cert, which checks them along with the chain.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    if (host)
        X509_VERIFY_PARAM_set1_host(param, host, 0);
    if (ip)
        X509_VERIFY_PARAM_set1_ip_asc(param, ip);
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return ok;
}

// The server certificate is for localhost and 127.0.0.1 only, chains to ca.pem, and comes with
// its key; the CA carries the deployment's issuer name and its key is nowhere.
TEST(DevCertificates, LocalhostAndLoopbackSignedByTheTestCa) {
    TempDir dir;
    const std::string caName = "/C=XX/O=Velkin Test/CN=Velkin Test CA";
    const std::string out = dir.File("certs");
    std::string error;
    ASSERT_TRUE(WriteDevCertificates(out, caName, error)) << error;

    const Cert ca = ReadCert(out + "/ca.pem");
    const Cert server = ReadCert(out + "/server.pem");
    ASSERT_TRUE(ca && server);
    char name[256];
    // The one-line form is written like the name passed in, with a slash before each part, so the
    // two compare as plain strings.
    X509_NAME_oneline(X509_get_issuer_name(server.get()), name, sizeof name);
    EXPECT_EQ(std::string(name), caName);

    struct Case {
        const char* host;
        const char* ip;
        bool accepted;
    };
    const Case cases[] = {
        {"localhost", nullptr, true},  {nullptr, "127.0.0.1", true},      {"example.org", nullptr, false},
        {nullptr, "127.0.0.2", false}, {"sub.localhost", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Verifies(server.get(), ca.get(), c.host, c.ip), c.accepted)
            << (c.host ? c.host : "") << (c.ip ? c.ip : "");
    // The certificate is read into memory before the lambda's folder is removed, so it outlives
    // its file.
    const Cert other = [] {
        TempDir elsewhere;
        std::string e;
        WriteDevCertificates(elsewhere.File("c"), "Another CA", e);
        return ReadCert(elsewhere.File("c/ca.pem"));
    }();
    ASSERT_TRUE(other);
    // The host name is right here, so only the chain can make this fail.
    EXPECT_FALSE(Verifies(server.get(), other.get(), "localhost", nullptr)) << "a CA of another run";

    std::unique_ptr<FILE, FileCloser> keyFile(std::fopen((out + "/server.key").c_str(), "r"));
    ASSERT_TRUE(keyFile);
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_check_private_key(server.get(), key.get()), 1);
    struct stat st {};
    ASSERT_EQ(::stat((out + "/server.key").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may read and
    // write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out))
        ++files;
    EXPECT_EQ(files, 3u) << "ca.pem, server.pem and server.key, no CA key";
}

} // namespace
} // namespace velkin::server
