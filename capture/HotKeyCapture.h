#pragma once

#include "capture/FunctionKeys.h"
#include "config/HotKey.h"

#include <cstdint>

namespace velkin {

// What a hot key edit makes of one captured key press.
struct KeyCaptureOutcome {
    enum class Kind {
        Refused,       // Ctrl+A, Ctrl+C or Ctrl+V: the user is told, the value stays
        NotAPrefix,    // a normal key in a prefix box, whose normal keys are the digits: likewise
        Ignored,       // Esc, or a function key in a box that waits for the normal key
        Captured,
    };
    Kind kind = Kind::Ignored;
    HotKey value; // Captured: the new value

    friend bool operator==(const KeyCaptureOutcome&, const KeyCaptureOutcome&) = default;
};

// What a hot key box holds: a whole combination, or the function keys that the digits 1 to 0
// follow.
enum class HotKeyBoxKind { Combination, Prefix };

// In a combination box a function key press changes nothing (a combination without a normal
// key would act on every key typed with it); a normal key becomes the key with the first two
// function keys held, in the order Ctrl, Shift, Alt, LWin, RWin whatever order they were
// pressed in. In a prefix box a function key becomes that key with the first other function
// key held, and a normal key is refused.
KeyCaptureOutcome CaptureHotKey(std::uint8_t virtualKey, FunctionKeySet down,
                                HotKeyBoxKind box = HotKeyBoxKind::Combination);

} // namespace velkin
