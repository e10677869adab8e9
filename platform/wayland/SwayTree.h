#pragma once

#include "platform/WindowSystem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// One application window (a view) of sway's layout tree.
struct SwayWindow {
    std::int64_t id = 0;   // the node id, what `[con_id=N]` names
    std::uint32_t pid = 0; // 0 when sway does not know it
    std::string appId;     // xdg-shell app_id, or the X11 class for an XWayland window
    std::string title;     // the node's name
    bool focused = false;  // holds the seat's focus
    bool visible = false;  // shown: on a visible workspace, not in the scratchpad
    ScreenArea rect;       // with the border sway draws, in layout coordinates
    ScreenArea windowRect; // the window's own area, relative to `rect`
};

// The windows of a GET_TREE reply, the focused one first and then in the tree's order; empty
// when the text is not such a reply. Scratchpad windows count: they exist, though hidden.
std::vector<SwayWindow> ParseSwayTree(std::string_view json);

// Whether a RUN_COMMAND reply says every command succeeded.
bool SwayCommandSucceeded(std::string_view json);

} // namespace velkin
