#pragma once

#include "platform/InputPlatform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

// Turns key strokes, one at a time, into the argument vectors of `wtype` (the virtual keyboard
// protocol). Every run of wtype is a keyboard of its own that lets go of its keys when it
// ends, so a modifier going down is only remembered, and a key going down is typed whole, with
// the modifiers held at that moment around it; its release then has nothing left to do.
class WtypeKeys {
public:
    struct Step {
        bool known = false;            // false: the key has no name wtype knows
        std::vector<std::string> args; // what to run (without the program); empty: nothing
    };

    Step Stroke(const KeyStroke& stroke);
    // Forgets held modifiers: what was pressed and never released ends with the flow.
    void Reset() { m_held.clear(); }

private:
    std::vector<std::string> m_held; // modifier names, in the order they went down
};

// The wtype modifier name of a Windows virtual-key code ("ctrl", "shift", "alt", "logo").
std::optional<std::string> WtypeModifier(std::uint8_t virtualKey);
// The key symbol name (as libxkbcommon reads it) of any other virtual-key code.
std::optional<std::string> WtypeKeyName(std::uint8_t virtualKey);

} // namespace velkin
