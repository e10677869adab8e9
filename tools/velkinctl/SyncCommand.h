#pragma once

#include <string>
#include <vector>

namespace velkinctl {

// velkinctl sync DB --host H --port P --account A [--ca FILE] [--notebook-action 1|2
// --notebook-choice X]: one sync run of the database with a notebook on a sync server. The
// database password comes from VELKIN_PASSWORD, the account's from VELKIN_SYNC_PASSWORD.
// Prints the result as name: value lines, the result code first; exits 0 only on success.
int RunSync(const std::vector<std::string>& args);

extern const char* const kSyncHelp;

} // namespace velkinctl
