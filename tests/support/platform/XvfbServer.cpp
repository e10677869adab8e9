#include "tests/support/platform/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkin::testing {

namespace {

// The inodes of the listening sockets bound to display `number`'s abstract address.
std::vector<std::string> AbstractListeners(int number) {
    const std::string path = "@/tmp/.X11-unix/X" + std::to_string(number);
    std::vector<std::string> inodes;
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, name;
        if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name && name == path &&
            flags == "00010000")
            inodes.push_back(inode);
    }
    return inodes;
}

// Whether display `number` shows any sign of use: its lock file, its socket file, or its
// abstract socket. A server started in a mount namespace of its own leaves only the abstract
// socket visible here, and clients of ":number" would reach it, not ours.
bool DisplayInUse(int number) {
    struct stat info {};
    const std::string n = std::to_string(number);
    return stat(("/tmp/.X" + n + "-lock").c_str(), &info) == 0 ||
           lstat(("/tmp/.X11-unix/X" + n).c_str(), &info) == 0 || !AbstractListeners(number).empty();
}

// Whether the process listens on display `number`'s abstract socket (where the system has
// abstract sockets at all), so that clients of the display reach it and no other server.
bool HoldsDisplay(pid_t pid, int number) {
    const std::vector<std::string> inodes = AbstractListeners(number);
    if (inodes.empty())
        return true;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        for (const std::string& inode : inodes)
            if (target == "socket:[" + inode + "]")
                return true;
    }
    return false;
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Xvfb on display `number`: its process id once it says it is ready (it writes the number and a
// line feed, not always in one piece), or -1 when it ended first (the display was taken) or
// stayed silent for two minutes.
pid_t StartOn(int number, const std::vector<std::string>& extraArguments) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<std::string> arguments{
            "Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
            "-nolisten", "tcp"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    std::string said;
    char c = 0;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 120000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        said += c;
    close(fds[0]);
    if (c == '\n' && said == std::to_string(number))
        return pid;
    Stop(pid);
    return -1;
}

} // namespace

// Test programs run side by side, each with servers of its own, beside other test runs and
// desktop sessions: the display is one that no server uses by any sign, tried from a place in
// the range that differs from process to process. Two processes that pick the same number at
// the same moment are told apart by Xvfb itself, whose lock file is made atomically: the second
// server ends at once, and the next number is tried.
XvfbServer::XvfbServer(const std::vector<std::string>& extraArguments) {
    const unsigned spread = static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(std::time(nullptr));
    int number = 100 + static_cast<int>(spread % 900);
    for (int tries = 0; tries < 100; ++tries, number = number < 999 ? number + 1 : 100) {
        if (DisplayInUse(number))
            continue;
        const pid_t pid = StartOn(number, extraArguments);
        if (pid < 0)
            continue;
        if (!HoldsDisplay(pid, number)) {
            Stop(pid);
            continue;
        }
        m_pid = pid;
        m_display = ":" + std::to_string(number);
        return;
    }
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
    KeySym symbols[2] = {keySym, keySym};
    XChangeKeyboardMapping(D(m_display), keyCode, 2, symbols, 1);
    Sync();
}

void DesktopUser::Button(unsigned int button, bool down) {
    XTestFakeButtonEvent(D(m_display), button, down ? True : False, CurrentTime);
    Sync();
}

void DesktopUser::MovePointer(int x, int y) {
    XTestFakeMotionEvent(D(m_display), -1, x, y, CurrentTime);
    Sync();
}

unsigned long DesktopUser::MakeWindow(int x, int y, int width, int height, bool clientState, unsigned long parent) {
    Display* d = D(m_display);
    const Window window = XCreateSimpleWindow(d, parent ? parent : DefaultRootWindow(d), x, y,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    if (clientState) {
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
