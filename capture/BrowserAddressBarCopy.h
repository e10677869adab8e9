#pragma once

#include "capture/BrowserDesktop.h"
#include "platform/WindowSystem.h"

#include <string>

namespace velkin {

// The address of an old Opera window, copied out of its address bar: under the busy flag, the
// window is brought to the front and maximized (when it is not), a double click at screen point
// (253, 45) selects the address, Ctrl+C copies it, and the clipboard's text (at most 255
// characters) is the address. The pointer goes back where it was and the window to its size.
// Empty when the clipboard holds no text, or the same text as before the copy (nothing was
// copied, and the user's own clipboard text is not taken for an address).
std::string CopyThroughAddressBar(WindowSystem& windows, BrowserDesktop& desktop, WindowId target);

} // namespace velkin
