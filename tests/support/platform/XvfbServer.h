#pragma once

#include <string>
#include <vector>

namespace velkin::testing {

// A private X server (Xvfb) for one test suite, started with extra arguments (such as
// "-extension XTEST" to leave an extension out) on a display that no other server uses, and
// stopped by its process id.
class XvfbServer {
public:
    explicit XvfbServer(const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not come up.
    const std::string& Display() const { return m_display; }

private:
    int m_pid = -1;
    std::string m_display;
};

// Another client of the display: it types, clicks and makes windows, as a user and the
// programs on the desktop would. Xlib stays inside its source file.
class DesktopUser {
public:
    explicit DesktopUser(const std::string& display);
    ~DesktopUser();
    DesktopUser(const DesktopUser&) = delete;
    DesktopUser& operator=(const DesktopUser&) = delete;

    bool Connected() const { return m_display != nullptr; }
    void Key(unsigned long keySym, bool down);
    // Presses or releases a key by its key code, whatever it means now.
    void KeyCode(int keyCode, bool down);
    // Gives a key code another symbol, as a layout switch or a key remapping tool does.
    void Remap(int keyCode, unsigned long keySym);
    void Button(unsigned int button, bool down);
    void MovePointer(int x, int y);
    // A mapped window; with `clientState` it carries WM_STATE as a window manager marks the
    // windows of applications. `parent` 0 is the root window.
    unsigned long MakeWindow(int x, int y, int width, int height, bool clientState, unsigned long parent = 0);
    void Focus(unsigned long window);
    void SetActiveWindowHint(unsigned long window);
    // Waits until the server has carried out everything sent so far.
    void Sync();

private:
    void* m_display = nullptr;
};

} // namespace velkin::testing
