#pragma once

#include "platform/AccessibleObject.h"

#include <string>

namespace velkin {

// What the accessibility walk found.
struct WalkFinding {
    bool found = false;
    std::string address; // at most 511 characters
    std::string title;   // at most 255 characters, from a pane only
};

// The accessibility walk from `root` for the role `wantedRole`: the root first, then its
// children depth first; a child whose state is invisible or unavailable is skipped with its
// subtree. On an object of the wanted role: a pane gives the address (its value) and the title
// (its name) and ends the walk; a client gives the address (its name) and ends it; any other
// role ends it when its value holds a "." (the address) and else the walk goes on. An object's
// children are entered only while the walk goes on. A damaged tree cannot make the walk endless:
// it stops after 64 levels and 20,000 objects.
WalkFinding AccessibilityWalk(AccessibleObject& root, int wantedRole);

} // namespace velkin
