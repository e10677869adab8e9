#pragma once

#include "capture/BrowserDesktop.h"
#include "capture/BrowserGrabResult.h"
#include "platform/Accessibility.h"
#include "platform/WindowSystem.h"

#include <memory>

namespace velkin {

// Recognises the browser behind a foreground window and reads the page's title and address.
// Runs on the user-interface thread, inside the handling of a hot key; never reports anything
// itself.
class BrowserCapture {
public:
    // All three must outlive this object.
    BrowserCapture(WindowSystem& windows, Accessibility& accessibility, BrowserDesktop& desktop);

    // `CaptureBrowser`: fills `result` (zeroed first) for the foreground window: the executable
    // of its process and, when that is a usable path, the browser kind from its file name. Where
    // the accessibility backend exposes web documents, the showing document of the window gives
    // the address (scheme included) and its name the title. Otherwise the browser's target
    // window is found and its address read as the browser needs (FindBrowserTarget,
    // AddressReadingFor). A Chromium-based browser (FocusesAddressBarOnCtrlL) whose address was
    // still not read gives it through its address bar, copied with keys (CopyAddressWithKeys).
    // A title still empty is the window's text, and for the browsers whose
    // window text ends in their name (TitleNamesBrowser) that end is cut off. True when the title
    // or the address is non-empty; an unknown program with a title yields the title alone.
    bool CaptureBrowser(WindowId foreground, GrabResult& result);

private:
    void ReadAddress(bool isForeground, WindowId target, GrabResult& result);
    void Walk(bool isForeground, WindowId target, GrabResult& result);

    WindowSystem& windows_;
    Accessibility& accessibility_;
    BrowserDesktop& desktop_;
    // The foreground window's object during one capture, when it was looked up for its page.
    std::unique_ptr<AccessibleObject> foregroundObject_;
    bool foregroundLookedUp_ = false;
};

} // namespace velkin
