#pragma once

#include "platform/wayland/WaylandWindows.h"

#include <optional>

namespace velkin {

// The top-level frame in the active state on the accessibility bus, with its program's process
// id and its name; nothing when no frame is active, the bus cannot be reached, or more than one
// frame claims to be active (no frame can then be trusted to be the foreground window).
std::optional<ActiveFrame> ActiveFrameOnBus();

} // namespace velkin
