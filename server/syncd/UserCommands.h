#pragma once

#include "server/storage/SyncStorage.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace velkin::server {

// "user add|passwd|remove EMAIL" and "user list" on the storage. Passwords come from
// VELKIN_SYNC_PASSWORD, else from standard input (without echo on a terminal); never from the
// command line. New hashes cost `hashIterations`. Returns the process's exit code (0 done,
// 1 refused, 2 usage).
int RunUserCommand(SyncStorage& storage, const std::vector<std::string>& args, unsigned hashIterations,
                   std::ostream& out, std::ostream& err);

} // namespace velkin::server
