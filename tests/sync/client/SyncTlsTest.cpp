// Which server certificates the sync client accepts: a real velkin-syncd on loopback with
// certificates made for each case.

#include "sync/client/SyncEngine.h"
#include "sync/client/TlsClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/ClientDatabase.h"
#include "tests/sync/client/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <cstdio>

namespace velkin::sync::testing {
namespace {

using server::testing::SyncdProcess;

// One row of the table: the certificate the server presents, the host the client asks for and
// whether the run may succeed.
struct TlsCase {
    // Also ends up in the name of the generated test, so it must be unique and made of letters and
    // digits.
    const char* name;
    CertificatePlan plan;
    // The name or address the client connects to, which the certificate has to cover.
    const char* host;
    bool clientTrustsAnotherCa; // a CA of the same name, but not the one that signed
    bool accepted;
};

const CertificatePlan kValid{};
// The validity ran from 60 days ago to two days ago, so the certificate is expired by a clear
// margin whatever the time zone.
CertificatePlan Expired() {
    CertificatePlan p;
    p.validFromDays = -60;
    p.validToDays = -2;
    return p;
}
// The validity starts in two days, the opposite error, for which no exception is made.
CertificatePlan NotYetValid() {
    CertificatePlan p;
    p.validFromDays = 2;
    p.validToDays = 60;
    return p;
}
// Takes the plan by value, so it can be laid over another one: Named(..., Expired()) is both
// expired and made out to another host.
CertificatePlan Named(const char* names, CertificatePlan p = kValid) {
    p.serverNames = names;
    return p;
}

class SyncTls : public ::testing::TestWithParam<TlsCase> {};

// Runs a whole sync against a server with the planned certificate. Among the cases, an expired one
// passes only if the host matches and the configured CA signed it.
TEST_P(SyncTls, OnlyTheExpiredRuleOfTheConfiguredCaIsOverlooked) {
    const TlsCase& c = GetParam();
    SyncdProcess server;
    // The certificates have to be in the server's directory before it starts.
    WriteCertificates(server.Dir() + "/certs", c.plan);
    std::string caFile = server.CaFile();
    TempDir other;
    if (c.clientTrustsAnotherCa) {
        // The same plan gives a CA of the same name but with another key, so a client that
        // compared only names would accept the server here.
        WriteCertificates(other.File("certs"), c.plan);
        caFile = other.File("certs/ca.pem");
    }
    server.Start();
    server.AddUser("tls@example.org", "pw");

    ClientDatabase db;
    std::string error;
    SyncOptions options;
    options.tls = TlsClientContext::Make(caFile, error);
    ASSERT_TRUE(options.tls) << error;
    SyncRequest request;
    request.account = "tls@example.org";
    request.password = "pw";
    request.host = c.host;
    request.port = server.Port();
    // RunSync is called directly, as each case needs its own host name and CA file.
    const SyncResult r = RunSync(db.Store(), request, options);
    if (c.accepted) {
        EXPECT_EQ(r.resultCode, kSyncSuccess) << r.error;
    } else {
        EXPECT_EQ(r.resultCode, kSyncNoResponse);
        // A server that could not be reached would give the same result code, so the text must
        // show that the handshake was what failed.
        EXPECT_NE(r.error.find("TLS handshake"), std::string::npos) << r.error;
        EXPECT_TRUE(db.Store().ContentKey().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SyncTls,
    ::testing::Values(TlsCase{"Valid", kValid, "localhost", false, true},
                      TlsCase{"ValidForTheAddress", kValid, "127.0.0.1", false, true},
                      TlsCase{"ExpiredFromTheConfiguredCa", Expired(), "localhost", false, true},
                      TlsCase{"AnotherHostName", Named("DNS:other.example"), "localhost", false, false},
                      TlsCase{"NoEntryForTheAddress", Named("DNS:localhost"), "127.0.0.1", false, false},
                      TlsCase{"ExpiredAndAnotherHostName", Named("DNS:other.example", Expired()), "localhost", false,
                              false},
                      TlsCase{"NotYetValid", NotYetValid(), "localhost", false, false},
                      TlsCase{"ExpiredFromAnotherCaOfTheSameName", Expired(), "localhost", true, false},
                      TlsCase{"ValidFromAnotherCaOfTheSameName", kValid, "localhost", true, false}),
    [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

// The rule by itself: error 10 for a certificate whose issuer is a configured CA, nothing else.
TEST(VkInvalidCertHandler, OverlooksOnlyAnExpiredCertificateOfTheConfiguredCa) {
    // The handler is given the error code by its caller, so certificates with ordinary dates will
    // do and no expired one has to be made.
    TempDir dir;
    WriteCertificates(dir.File("ours"), CertificatePlan{});
    CertificatePlan stranger;
    // Another CA name, so that the issuer named in the stranger's certificate is not a configured
    // one.
    stranger.caName = "Velkin Test CA2";
    WriteCertificates(dir.File("theirs"), stranger);
    std::string error;
    auto context = TlsClientContext::Make(dir.File("ours/ca.pem"), error);
    ASSERT_TRUE(context) << error;
    // The caller owns the returned certificate and frees it at the end of the test.
    auto read = [](const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "r");
        X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        return cert;
    };
    X509* ours = read(dir.File("ours/server.pem"));
    X509* theirs = read(dir.File("theirs/server.pem"));
    EXPECT_TRUE(VkInvalidCertHandler(X509_V_ERR_CERT_HAS_EXPIRED, ours, context->Native()));
    EXPECT_FALSE(VkInvalidCertHandler(X509_V_ERR_CERT_HAS_EXPIRED, theirs, context->Native()));
    // These use the certificate of the configured CA, so only the error code can be the reason for
    // the refusal.
    for (int other : {X509_V_ERR_CERT_NOT_YET_VALID, X509_V_ERR_HOSTNAME_MISMATCH, X509_V_ERR_CERT_SIGNATURE_FAILURE,
                      X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_CERT_REVOKED})
        EXPECT_FALSE(VkInvalidCertHandler(other, ours, context->Native())) << other;
    // Without a CA file no CA is configured, and the exception then applies to no certificate, not
    // even the one accepted above.
    auto platformOnly = TlsClientContext::Make("", error);
    EXPECT_FALSE(VkInvalidCertHandler(X509_V_ERR_CERT_HAS_EXPIRED, ours, platformOnly->Native()));
    X509_free(ours);
    X509_free(theirs);
}

} // namespace
} // namespace velkin::sync::testing
