#pragma once

#include "platform/AccessibleObject.h"
#include "platform/WindowSystem.h"

#include <chrono>
#include <memory>

namespace velkin {

// The accessible object of a window, and how surely it is that window's.
struct WindowFrame {
    std::unique_ptr<AccessibleObject> object;
    bool certain = false;
};

// The accessibility trees of other programs' windows. Used on the user-interface thread only.
// No call waits without a limit: every query of another program has a time limit, and so has
// the whole work on one window's tree, so a frozen program costs a bounded pause, never a hang.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Capability: whether accessibility trees can be read at all (on Linux: the accessibility
    // bus is reachable). Without it FromWindow always returns nothing.
    virtual bool Available() = 0;
    // Capability: whether a web document object reports its address (scheme included) as its
    // value and its page title as its name, so that the showing document of a browser window
    // gives both. True for AT-SPI, false for Active Accessibility.
    virtual bool ExposesWebDocuments() const = 0;
    // Asks the desktop session to turn accessibility on for the programs in it (on Linux: the
    // org.a11y.Status IsEnabled property of the accessibility bus); programs started later, and
    // those that watch the setting, then expose their trees. True when it is on afterwards.
    virtual bool SwitchOn() = 0;

    // The object of a window itself (the window's frame, of which the browser's controls and
    // documents are descendants); nothing when the program offers no accessibility, the window
    // has gone, or the time limit ran out. Its objects share one time limit. `certain` tells
    // whether the object can belong to no other window of the program (on Linux: the process,
    // the place on the screen and the active state agree), or was picked among look-alikes by
    // the window's title: good enough to read a page, never to hand a secret to.
    virtual WindowFrame FrameOfWindow(WindowId window) = 0;
    // The object of FrameOfWindow, however surely it was found.
    std::unique_ptr<AccessibleObject> FromWindow(WindowId window) { return FrameOfWindow(window).object; }

    // The time spent waiting on other programs' answers since the process started, for
    // measurements; zero where the backend does not wait.
    virtual std::chrono::microseconds TimeInQueries() const { return {}; }
};

} // namespace velkin
