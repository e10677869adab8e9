#pragma once

#include <memory>

typedef struct _XDisplay Display;

namespace velkin {

// Owning handles for what Xlib hands out, so that every return path frees it.

struct XDisplayCloser {
    void operator()(Display* display) const;
};
// A connection to the X server, closed with it.
using XDisplayHandle = std::unique_ptr<Display, XDisplayCloser>;

struct XFreeDeleter {
    void operator()(void* data) const;
};
// Memory that Xlib allocated and XFree releases.
template <class T> using XFreePtr = std::unique_ptr<T, XFreeDeleter>;

// Opens a connection to the display named by DISPLAY; null when there is none. Errors the
// server reports on this connection (a window that vanished between two requests) are
// counted and otherwise ignored instead of ending the process, which is Xlib's default;
// errors on other connections go to the handler that was there before.
XDisplayHandle OpenQuietDisplay();

// How many errors the server has reported on connections opened by OpenQuietDisplay.
unsigned long QuietDisplayErrors();

// The error code (BadAccess, BadWindow…) of the last error counted by QuietDisplayErrors.
unsigned char LastQuietDisplayError();

} // namespace velkin
