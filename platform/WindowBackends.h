#pragma once

#include "platform/Accessibility.h"
#include "platform/WindowSystem.h"

#include <memory>

namespace velkin {

// The backends of this desktop for other programs' windows and their accessibility trees. The
// accessibility backend reads window facts (process, title) through `windows`, which must
// outlive it.
struct WindowBackends {
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<Accessibility> accessibility;
};

// Made once, on the user-interface thread. Without a display or an accessibility bus the
// backends still exist and report it through their capability queries.
WindowBackends CreateWindowBackends();

} // namespace velkin
