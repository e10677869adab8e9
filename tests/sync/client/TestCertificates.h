#pragma once

#include <string>

namespace velkin::sync::testing {

// A CA and a server certificate signed by it, written as ca.pem, server.pem and server.key
// into a folder, for the cases the server's own dev-certificates does not make: expired or not
// yet valid certificates, other names, another CA of the same name.
struct CertificatePlan {
    std::string caName = "Velkin Test CA";
    std::string serverNames = "DNS:localhost,IP:127.0.0.1"; // subjectAltName
    long validFromDays = -1;                                // relative to now
    long validToDays = 30;
};
// Throws on failure. The CA's key is kept in memory only as long as the call runs.
void WriteCertificates(const std::string& dir, const CertificatePlan& plan);

} // namespace velkin::sync::testing
