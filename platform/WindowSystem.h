#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

// A window of any program on the desktop, as the display names it (X11: the X window id).
// 0 is no window.
using WindowId = std::uint64_t;

// The executable file a window's process runs.
struct ProcessImage {
    // Full path; empty when it cannot be learnt (no process id, a process of another user).
    std::string path;
    // True when the path names a file of this machine by its ordinary path. A path that is kept
    // but not usable (the Windows device form without a drive letter) must not drive recognition.
    bool usable = false;
};

// A rectangle of the screen, in pixels from its top left corner.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenArea&) const = default;
};

// Where a top-level window lies on the screen.
struct WindowPlacement {
    ScreenArea client; // the window's own area
    // With the border the window manager draws around it (X11: _NET_FRAME_EXTENTS); the same
    // as `client` when it draws none.
    ScreenArea frame;
    // Without the shadow a program draws around itself inside its own area (X11:
    // _GTK_FRAME_EXTENTS); the same as `client` when it draws none.
    ScreenArea drawn;
};

// Other programs' windows, as browser capture needs them: class, text, process, the window
// tree, and the few actions the capture takes on a window. All calls are made on the
// user-interface thread and return promptly. A window that has gone (or never existed) is not
// an error: it reads as empty text, no class, no children, no process, and actions on it
// return false.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Capability: false when there is no window system to talk to; every call then reads as
    // for a window that has gone.
    virtual bool Available() const = 0;
    // Capability: whether Placement() gives places on the desktop's screen. False where each
    // window knows only itself (Wayland): every window then lies at 0,0, as the programs report
    // their own objects, and a place cannot tell two windows apart.
    virtual bool KnowsScreenPlaces() const { return true; }

    virtual bool Exists(WindowId window) = 0;
    // The window's class name (X11: the class part of WM_CLASS), UTF-8.
    virtual std::string ClassName(WindowId window) = 0;
    // The window's text, its title for a top-level window (X11: _NET_WM_NAME, else WM_NAME), UTF-8.
    virtual std::string Text(WindowId window) = 0;
    // Whether the window and all its ancestors are shown.
    virtual bool IsVisible(WindowId window) = 0;
    // The parent window, 0 for a top-level window (whose parent is the desktop).
    virtual WindowId Parent(WindowId window) = 0;
    // Direct children, the top of the stacking order first.
    virtual std::vector<WindowId> Children(WindowId window) = 0;
    // The top-level windows of the desktop, the top of the stacking order first.
    virtual std::vector<WindowId> TopLevelWindows() = 0;
    // The id of the process that owns the window (a child window: that of its top-level
    // window); 0 when unknown.
    virtual std::uint32_t ProcessId(WindowId window) = 0;
    // The executable of the process that owns the window.
    virtual ProcessImage ProcessExecutable(WindowId window) = 0;
    // Where the window lies on the screen; nothing for a window that has gone.
    virtual std::optional<WindowPlacement> Placement(WindowId window) = 0;
    // The top-level window that is active on the desktop (X11: _NET_ACTIVE_WINDOW; without a
    // window manager that names it, the top-level window holding the input focus); 0 for none.
    virtual WindowId ActiveWindow() = 0;

    // Delivers a left button press (or release) at a point of the window's client area to the
    // window as an event. It is not input of the desktop: no hot key sees it.
    virtual bool PostLeftButton(WindowId window, int x, int y, bool press) = 0;
    // Asks for the top-level window to be brought to the foreground and made active. The
    // window manager does it later, or never: ActiveWindow() tells when it has happened.
    virtual bool Activate(WindowId window) = 0;
    virtual bool IsMaximized(WindowId window) = 0;
    virtual bool Maximize(WindowId window) = 0;
    // Takes a maximized window back to its normal size.
    virtual bool Restore(WindowId window) = 0;
};

} // namespace velkin
