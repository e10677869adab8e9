#pragma once

#include "platform/RawInputEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkin {

// One simulated key stroke: a Windows virtual-key code going down or up.
struct KeyStroke {
    std::uint8_t virtualKey = 0;
    bool down = true;
};

// A point of the screen, in pixels from its top left corner.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// A key combination the program takes for itself: a key and up to two modifier keys held with
// it (Ctrl, Shift, Alt, LWin, RWin), all as Windows virtual-key codes, 0 for none.
struct KeyGrab {
    std::uint8_t modifier1 = 0;
    std::uint8_t modifier2 = 0;
    std::uint8_t key = 0;
    friend bool operator==(const KeyGrab&, const KeyGrab&) = default;
};

// Where a backend says, once, what the display cannot do.
using InputLog = std::function<void(const std::string& line)>;

// Keyboard and mouse input of the whole desktop: raw key and button events, the keys held
// down, the foreground window and the window under the cursor, the time since the last input,
// and simulated key strokes and clicks. Every call is made on the user-interface thread.
// Windows are the display's own identifiers; 0 means none. A backend that lacks a feature
// says so once in its log when it is made, reports it through the capability queries, and
// answers the calls of that feature with false, 0 or nothing; it never fails harder.
class InputPlatform {
public:
    virtual ~InputPlatform() = default;

    // Capabilities of the display this backend talks to.
    virtual bool CanWatchInput() const = 0;
    virtual bool CanReadIdleTime() const = 0;
    virtual bool CanSimulateInput() const = 0;
    // What the session cannot do that a user would miss, one line each, for the options page
    // (the same lines the backend logged when it was made); empty where nothing is missing.
    virtual std::vector<std::string> SessionLimits() const { return {}; }

    // From now on every key press and release and every mouse button press and release on
    // the desktop goes to `sink` (which must outlive this object or be replaced). False when
    // raw input cannot be had. A second call only replaces the sink.
    virtual bool StartRawInput(RawInputSink* sink) = 0;
    // A descriptor that becomes readable when input has arrived, for the owner's event loop;
    // -1 when there is none (a backend that delivers at once).
    virtual int EventDescriptor() const = 0;
    // Reads whatever has arrived and hands it to the sink; never waits.
    virtual void Dispatch() = 0;
    // True when events were read while a query waited for its answer and have not been handed
    // to the sink yet; the descriptor does not show them, so the owner calls Dispatch() before
    // its loop goes to sleep.
    virtual bool HasUndeliveredEvents() const = 0;

    // From now on exactly these combinations are the program's: pressed anywhere, they reach
    // no other program, while their raw events still reach the sink. Replaces the combinations
    // of the last call; an empty list gives them all back, as does StartRawInput(nullptr).
    // Takes effect only while raw input goes to a sink. Returns the combinations that another
    // program already holds and so could not be taken. A backend that cannot take keys (the
    // compositor decides there) takes none and reports none.
    virtual std::vector<KeyGrab> GrabKeys(std::span<const KeyGrab> combinations) {
        (void)combinations;
        return {};
    }

    // Whether the key with this virtual-key code (either of a left and right pair) is down, as
    // of the last event handed to the sink.
    virtual bool KeyDown(std::uint8_t virtualKey) const = 0;
    // The window that has the user's attention (the active window), or 0.
    virtual std::uint64_t ForegroundWindow() = 0;
    // The top-level application window under the mouse cursor, or 0.
    virtual std::uint64_t WindowUnderCursor() = 0;
    // Milliseconds since the last keyboard or mouse input on the desktop, time the machine
    // spent asleep since then included; nothing when the display cannot tell.
    virtual std::optional<std::uint64_t> IdleMilliseconds() = 0;

    // Simulated input, sent under the process-wide busy flag (InputBusy.h): the raw events it
    // causes reach the sink while the flag is up, so hot keys ignore the program's own keys.
    // Not to be called from inside a sink. False when nothing was sent (no simulation, or a
    // key the keyboard does not have).
    virtual bool SendKeys(std::span<const KeyStroke> strokes) = 0;
    // Moves the cursor to (x, y) on the screen and clicks `button` there.
    virtual bool SendClick(int x, int y, std::uint8_t button) = 0;
    // The same steps one at a time, for a caller that pauses between them: the cursor moved,
    // a button pressed or released where the cursor is.
    virtual bool SendPointerMove(int x, int y) = 0;
    virtual bool SendButton(std::uint8_t button, bool down) = 0;
    // Where the cursor is on the screen; nothing when the display cannot tell.
    virtual std::optional<ScreenPoint> PointerPosition() = 0;
};

// The backend of this desktop: the Wayland compositor's when the program runs as its client
// (CurrentDisplayProtocol), else the X server's named by DISPLAY; a backend without features
// when there is no display. Missing features are written to `log`, one line each.
std::unique_ptr<InputPlatform> CreateInputPlatform(InputLog log);

// The log the program uses: one line on standard error, prefixed with the program's name.
void WriteInputLog(const std::string& line);

} // namespace velkin
