#pragma once

#include <string_view>

namespace velkin {

// Which protocol the program speaks to the desktop, and so which backends it uses.
enum class DisplayProtocol { X11, Wayland };

// Wayland when the session names a Wayland display and the toolkit runs as a client of it
// (Qt's platform "wayland"); X11 otherwise, XWayland included.
DisplayProtocol ChooseDisplayProtocol(const char* waylandDisplay, std::string_view toolkitPlatform);

// Set once at start, when the toolkit has chosen its platform; X11 until then.
void SetDisplayProtocol(DisplayProtocol protocol);
DisplayProtocol CurrentDisplayProtocol();

} // namespace velkin
