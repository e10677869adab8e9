#pragma once

#include "capture/BrowserDesktop.h"
#include "platform/WindowSystem.h"

#include <string>
#include <string_view>

namespace velkin {

// The address of an old Opera window, copied out of its address bar: under the busy flag, the
// window is brought to the front and maximized (when it is not), a double click at screen point
// (253, 45) selects the address, Ctrl+C copies it, and the clipboard's text (at most 255
// characters) is the address. The pointer goes back where it was and the window to its size.
// Empty when the clipboard holds no text, or the same text as before the copy (nothing was
// copied, and the user's own clipboard text is not taken for an address).
std::string CopyThroughAddressBar(WindowSystem& windows, BrowserDesktop& desktop, WindowId target);

// Whether the program with this executable (full path or file name) is a browser built on
// Chromium whose address bar takes the focus, with the whole address selected, on Ctrl+L:
// Chromium, Chrome, Brave, Edge, Vivaldi and Opera under the names their Linux builds run as.
bool FocusesAddressBarOnCtrlL(std::string_view executable);

// The address of a Chromium-based browser's window, copied out of its address bar with keys,
// for when its page cannot be read through accessibility (these browsers build the tree of
// their pages only for an assistive technology they have recognised). Under the busy flag, the
// window is brought to the front (nothing is typed, and nothing comes back, when it has not
// become the active window within a second), Ctrl+L selects the whole address, Ctrl+C copies it and Escape
// hands the focus back to the page. The clipboard is read until its text changes, for at most
// `waitMs` milliseconds in short pauses, Ctrl+C sent again every 200 milliseconds meanwhile:
// the browser answers the keys in its own time, and a copy before Ctrl+L took effect copies
// nothing. The
// copied text (at most 511 characters) is the address when it names a scheme ("…://" or
// "about:"/"data:"/"file:"); anything else, or text that was already there, is not taken.
std::string CopyAddressWithKeys(WindowSystem& windows, BrowserDesktop& desktop, WindowId target, int waitMs = 3000);

} // namespace velkin
