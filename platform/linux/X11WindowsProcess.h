#pragma once

#include "platform/WindowSystem.h"

#include <cstdint>
#include <string>

namespace velkin {

// The executable a local process runs, from /proc/<pid>/exe. A file replaced while it runs (a
// browser updated under a running copy) is reported under its path, without the " (deleted)"
// mark the kernel adds. Empty and unusable when the link cannot be read (no such process, a
// process of another user).
ProcessImage ExecutableOfProcess(std::uint32_t pid);

// Whether a window's WM_CLIENT_MACHINE names this machine: a process id from another machine
// means nothing here. A window that does not say is taken to be local.
bool IsLocalClientMachine(const std::string& clientMachine);

} // namespace velkin
