#pragma once

#include <string>

namespace velkin {

// For measuring start-up: the milliseconds since this process started (as the kernel counts
// it, so loading the program is included) and the resident memory in KiB, written as one line
// "ready <ms> <KiB>" to `path`. Used when VELKIN_READY_FILE names a file.
bool WriteStartupReport(const std::string& path);

} // namespace velkin
