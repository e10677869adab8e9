// Velkin, the desktop program.

#include "app/CVelkinApp.h"
#include "ui/DesktopUi.h"
#include "ui/Pictures.h"

#include <QApplication>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Qt ends the process on its own when it finds no display; say why in one line instead.
bool DisplayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string_view(platform) != "xcb")
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A named action only talks to the running copy: it needs no display and shows nothing.
    if (argc >= 2 && std::string_view(argv[1]).starts_with("--action")) {
        QCoreApplication core(argc, argv);
        return velkin::CVelkinApp::SendAction(QCoreApplication::arguments());
    }
    if (!DisplayReachable()) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "velkin: cannot open the X display%s%s\n", name ? " " : " (DISPLAY is not set)",
                     name ? name : "");
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Velkin"));
    QApplication application(argc, argv);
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
