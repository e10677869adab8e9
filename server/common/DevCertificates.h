#pragma once

#include <string>

namespace velkin::server {

// Writes a test CA (ca.pem) and a server certificate (server.pem) for "localhost" and
// 127.0.0.1 signed by it, with the server's private key (server.key, readable by its owner
// only), into `dir`. The CA's own key is never written: nothing more can be signed with it.
// The CA is named by `caName`, a one-line distinguished name ("/C=../O=../CN=..") or a plain
// common name. False with the reason in `error`.
bool WriteDevCertificates(const std::string& dir, const std::string& caName, std::string& error);

} // namespace velkin::server
