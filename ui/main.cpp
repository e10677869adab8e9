// Velkin, the desktop program.

#include "app/ActionClient.h"
#include "app/CVelkinApp.h"
#include "base/UniqueFd.h"
#include "platform/DisplayProtocol.h"
#include "ui/DesktopUi.h"
#include "ui/Pictures.h"

#include <QApplication>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The compositor's socket: WAYLAND_DISPLAY, a name in XDG_RUNTIME_DIR or a full path.
bool WaylandReachable() {
    std::string path = Environment("WAYLAND_DISPLAY");
    if (path.empty())
        path = "wayland-0";
    if (path.front() != '/')
        path = Environment("XDG_RUNTIME_DIR") + "/" + path;
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path))
        return false;
    const velkin::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool X11Reachable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

// Qt ends the process on its own when it finds no display; say why in one line instead. Only
// the platforms that need a display are checked: "wayland" (alone or first of a list) and
// "xcb", and with none named the one Qt takes for the session.
bool DisplayReachable() {
    const std::string platform = Environment("QT_QPA_PLATFORM");
    const std::string first = platform.substr(0, platform.find(';'));
    const bool waylandSession = Environment("XDG_SESSION_TYPE") == "wayland" && !Environment("WAYLAND_DISPLAY").empty();
    if (first == "wayland" || (platform.empty() && waylandSession)) {
        if (WaylandReachable())
            return true;
        std::fprintf(stderr, "velkin: cannot reach the Wayland display %s\n",
                     Environment("WAYLAND_DISPLAY").empty() ? "(WAYLAND_DISPLAY is not set)"
                                                            : Environment("WAYLAND_DISPLAY").c_str());
        // A fallback platform named after it (wayland;xcb) is Qt's to try.
        if (platform.find(';') == std::string::npos && !platform.empty())
            return false;
    } else if (!platform.empty() && first != "xcb") {
        return true;
    }
    if (X11Reachable())
        return true;
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "velkin: cannot open the X display%s%s\n", name ? " " : " (DISPLAY is not set)",
                 name ? name : "");
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A named action only talks to the running copy: it needs no display, shows nothing and
    // starts no Qt, since a desktop key binding waits for it.
    if (const std::vector<std::string> arguments(argv, argv + argc); velkin::IsActionCommand(arguments))
        return velkin::RunActionCommand(arguments);
    if (!DisplayReachable())
        return 1;
    QApplication::setApplicationName(QStringLiteral("Velkin"));
    QApplication application(argc, argv);
    // The platform backends follow the protocol Qt speaks: a Wayland client sees nothing of the
    // X server, and an XWayland client nothing of the compositor.
    velkin::SetDisplayProtocol(
        velkin::ChooseDisplayProtocol(std::getenv("WAYLAND_DISPLAY"), QGuiApplication::platformName().toStdString()));
    // The program lives in the tray: closing a dialog must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(velkin::ProgramIcon());

    velkin::CVelkinApp app(std::make_unique<velkin::DesktopUi>());
    if (!app.InitInstance(QApplication::arguments()))
        return app.exitCode();
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
