#pragma once

#include "capture/FunctionKeys.h"

#include <cstdint>

namespace velkin {

// A hot key edit control that is capturing a combination: while one has the keyboard focus,
// every key press goes to it and no hot key acts.
class KeyCaptureTarget {
public:
    // Queued to the control (WM_VK_KEYCAPTURE): the key pressed and the function keys that
    // were down with it.
    virtual void PostKeyCapture(std::uint8_t virtualKey, FunctionKeySet functionKeysDown) = 0;

protected:
    ~KeyCaptureTarget() = default;
};

// The process-wide capture target: set when a hot key edit gains the focus, cleared when it
// loses it (only if it is still the target, as the next one may have taken over first).
void SetKeyCaptureTarget(KeyCaptureTarget* target);
void ClearKeyCaptureTarget(const KeyCaptureTarget* target);
KeyCaptureTarget* CurrentKeyCaptureTarget();

} // namespace velkin
