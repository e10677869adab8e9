/*
 * Starts a private Xvfb as a child process and plays the part of a person at a desktop through the
 * XTest extension. The server picks its own display number and reports it through a pipe; the
 * resulting name is what a DesktopUser connects to. Input, window and property requests all end in
 * Sync, so the server has processed them when the method returns.
 */
#include "tests/platform/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace velkin::testing {

XvfbServer::XvfbServer(const std::vector<std::string>& extraArguments) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<std::string> arguments{
            "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `arguments`, which must not change between here
        // and execvp.
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        // Reached only when execvp failed. _exit leaves out the exit handlers and stdio buffers
        // copied from the parent, which are not the child's to run or flush.
        _exit(127);
    }
    // While the parent held the write end open, the read below would never see the end of the pipe
    // if the child died.
    close(fds[1]);
    m_pid = pid;
    // The server writes its display number and a line feed once it is ready, not always in
    // one piece.
    std::string number;
    char c = 0;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // Only the line feed proves the number complete: "1" may be the start of "12\n", which gives
    // ":12". Otherwise the display name stays empty.
    if (c == '\n' && !number.empty())
        m_display = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

namespace {
Display* D(void* display) {
    return static_cast<Display*>(display);
}
} // namespace

DesktopUser::DesktopUser(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

DesktopUser::~DesktopUser() {
    if (m_display)
        XCloseDisplay(D(m_display));
}

void DesktopUser::Key(unsigned long keySym, bool down) {
    XTestFakeKeyEvent(D(m_display), XKeysymToKeycode(D(m_display), keySym), down ? True : False, CurrentTime);
    Sync();
}

void DesktopUser::KeyCode(int keyCode, bool down) {
    XTestFakeKeyEvent(D(m_display), static_cast<unsigned>(keyCode), down ? True : False, CurrentTime);
    Sync();
}

void DesktopUser::Remap(int keyCode, unsigned long keySym) {
    // The same symbol stands for the plain and the shifted level, so Shift makes no difference to
    // the key.
    KeySym symbols[2] = {keySym, keySym};
    XChangeKeyboardMapping(D(m_display), keyCode, 2, symbols, 1);
    Sync();
}

void DesktopUser::Button(unsigned int button, bool down) {
    XTestFakeButtonEvent(D(m_display), button, down ? True : False, CurrentTime);
    Sync();
}

void DesktopUser::MovePointer(int x, int y) {
    // Screen -1 means the one the pointer is on now.
    XTestFakeMotionEvent(D(m_display), -1, x, y, CurrentTime);
    Sync();
}

unsigned long DesktopUser::MakeWindow(int x, int y, int width, int height, bool clientState, unsigned long parent) {
    Display* d = D(m_display);
    const Window window = XCreateSimpleWindow(d, parent ? parent : DefaultRootWindow(d), x, y,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    if (clientState) {
        // WM_STATE is normally set by a window manager on the windows it manages. Setting it here,
        // before mapping, makes the window look like a managed client: state normal, no icon
        // window.
        const Atom wmState = XInternAtom(d, "WM_STATE", False);
        const long normal[2] = {1, 0};
        XChangeProperty(d, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(normal), 2);
    }
    XMapRaised(d, window);
    Sync();
    return window;
}

void DesktopUser::Focus(unsigned long window) {
    XSetInputFocus(D(m_display), window, RevertToParent, CurrentTime);
    Sync();
}

void DesktopUser::SetActiveWindowHint(unsigned long window) {
    Display* d = D(m_display);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    const long value = static_cast<long>(window);
    XChangeProperty(d, DefaultRootWindow(d), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    Sync();
}

void DesktopUser::Sync() {
    XSync(D(m_display), False);
}

} // namespace velkin::testing
