#pragma once

#include "platform/WindowSystem.h"

#include <optional>
#include <string>
#include <vector>

namespace velkin {

// What AT-SPI tells of one top-level frame of the window's application.
struct FrameFacts {
    std::string name;
    bool active = false;               // the ACTIVE state: the frame of the active window
    std::optional<ScreenArea> extents; // in screen coordinates; nothing when unreadable
};

// What the window system tells of the window.
struct WindowFacts {
    std::string title;
    std::optional<WindowPlacement> placement;
    bool active = false; // the active window of the desktop
    // False when places are each window's own (Wayland), so that only activity can tell
    // windows of one program apart.
    bool placesOnScreen = true;
};

struct FrameChoice {
    int index = -1; // into the frames; -1 for none
    bool certain = false;
};

// Which frame of the window's application is the window's. Certain when exactly one frame lies
// where the window lies (its own area, with the manager's border or without the program's
// shadow, give or take a pixel or two of rounding)
// and agrees with it on being active: windows of one program may share a title and even a
// place, but only one of them is active. Otherwise a guess, as well as can be: the frame
// named like the window's title (among those in its place first), else the active frame, else
// the only one. Where places are each window's own, certain only for the active window, when
// exactly one frame of its program is active and it bears the window's title.
FrameChoice ChooseFrame(const WindowFacts& window, const std::vector<FrameFacts>& frames);

} // namespace velkin
