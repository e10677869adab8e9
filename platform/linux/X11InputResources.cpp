/*
 * Keeps protocol errors on chosen X connections from ending the process. Opening puts a connection
 * on a list that the process-wide handler checks, and closing takes it off. The error count is
 * shared by the listed connections, so callers compare it before and after an XSync.
 */
#include "platform/linux/X11InputResources.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace velkin {
namespace {

std::vector<Display*>& QuietDisplays() {
    static std::vector<Display*> displays;
    return displays;
}

XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;
unsigned long g_errors = 0;
unsigned char g_lastError = 0;

int OnXError(Display* display, XErrorEvent* error) {
    const auto& quiet = QuietDisplays();
    if (std::find(quiet.begin(), quiet.end(), display) != quiet.end()) {
        ++g_errors;
        g_lastError = error->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

} // namespace

void XDisplayCloser::operator()(Display* display) const {
    if (!display)
        return;
    auto& quiet = QuietDisplays();
    // A later connection could get the same address and would otherwise be taken for a quiet one.
    quiet.erase(std::remove(quiet.begin(), quiet.end(), display), quiet.end());
    XCloseDisplay(display);
}

void XFreeDeleter::operator()(void* data) const {
    if (data)
        XFree(data);
}

XDisplayHandle OpenQuietDisplay() {
    XDisplayHandle display(XOpenDisplay(nullptr));
    if (!display)
        return display;
    QuietDisplays().push_back(display.get());
    // Installing twice would save OnXError as its own predecessor, and an error on another
    // connection would then recurse without end.
    if (!g_handlerInstalled) {
        g_previousHandler = XSetErrorHandler(&OnXError);
        g_handlerInstalled = true;
    }
    return display;
}

unsigned long QuietDisplayErrors() {
    return g_errors;
}

unsigned char LastQuietDisplayError() {
    return g_lastError;
}

} // namespace velkin
