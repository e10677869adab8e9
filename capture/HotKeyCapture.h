#pragma once

#include "capture/FunctionKeys.h"
#include "config/HotKey.h"

#include <cstdint>

namespace velkin {

// What a hot key edit makes of one captured key press.
struct KeyCaptureOutcome {
    enum class Kind {
        Refused, // Ctrl+A, Ctrl+C or Ctrl+V: the user is told, the value stays
        Ignored, // Esc
        Captured,
    };
    Kind kind = Kind::Ignored;
    HotKey value; // Captured: the new value

    friend bool operator==(const KeyCaptureOutcome&, const KeyCaptureOutcome&) = default;
};

// A function key on its own becomes that key with the first other function key held; any
// other key becomes the key with the first two function keys held, both in the order Ctrl,
// Shift, Alt, LWin, RWin whatever order they were pressed in.
KeyCaptureOutcome CaptureHotKey(std::uint8_t virtualKey, FunctionKeySet down);

} // namespace velkin
