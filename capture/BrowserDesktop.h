#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velkin {

// What the capture needs of the desktop beyond other programs' windows: short pauses, the
// mouse pointer, simulated key strokes and the clipboard. Only the copy through Opera's
// address bar clicks and copies; the other browsers need the pauses alone. The capture raises
// the busy flag (InputBusy.h) around the simulated input, so the program's own Ctrl+C is not
// taken for a hot key.
//
// The X11 side (XTest pointer and keys, the clipboard through Qt) is built with the input
// layer; until then the program has no real implementation of this interface, and tests use
// the fake that records each step.
class BrowserDesktop {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };

    virtual ~BrowserDesktop() = default;

    // Waits this long; the desktop goes on meanwhile (the browser answers its events).
    virtual void Pause(int milliseconds) = 0;
    virtual Point PointerPosition() = 0;
    // Moves the pointer to a point of the screen.
    virtual void MovePointer(Point point) = 0;
    // Presses or releases the left button where the pointer is.
    virtual void LeftButton(bool press) = 0;
    // Presses or releases the key with this Windows virtual-key code.
    virtual void Key(std::uint8_t virtualKey, bool press) = 0;
    // The clipboard's text; nothing when it holds no text or cannot be read.
    virtual std::optional<std::string> ClipboardText() = 0;
};

} // namespace velkin
