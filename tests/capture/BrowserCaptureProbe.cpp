// The capture as the program runs it, against the real desktop, for the end-to-end test:
//
//   browser_capture_probe switch-on
//       turns accessibility on for the session; exit 0 when it is on.
//   browser_capture_probe capture WINDOW TITLE ADDRESS SECONDS
//       captures X window WINDOW (decimal or 0x hex) until the title and address are the
//       expected ones (a browser builds its accessibility tree while the page loads), at most
//       SECONDS; prints the last result; exit 0 on a match.
//   browser_capture_probe own-window
//       captures a window of this program, which offers no accessibility: its title alone
//       comes back, at once.
#include "capture/BrowserCapture.h"
#include "platform/WindowBackends.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace velkin;

// The capture of a browser with accessibility needs no pointer, keys or clipboard.
class InertDesktop : public BrowserDesktop {
public:
    void Pause(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    Point PointerPosition() override { return {}; }
    void MovePointer(Point) override {}
    void LeftButton(bool) override {}
    void Key(std::uint8_t, bool) override {}
    std::optional<std::string> ClipboardText() override { return std::nullopt; }
};

void Print(const GrabResult& result, double milliseconds) {
    std::printf("kind=%d method=%d executable=%s\ntitle=%s\naddress=%s\nmilliseconds=%.1f\n", result.kind,
                result.method, result.executable.c_str(), result.title.c_str(), result.address.c_str(), milliseconds);
}

int SwitchOn() {
    WindowBackends backends = CreateWindowBackends();
    const bool on = backends.accessibility->SwitchOn();
    std::printf("accessibility %s\n", on ? "on" : "off");
    return on ? 0 : 1;
}

int Capture(WindowId window, const std::string& title, const std::string& address, int seconds) {
    WindowBackends backends = CreateWindowBackends();
    if (!backends.windows->Available() || !backends.accessibility->Available()) {
        std::printf("no display or no accessibility bus\n");
        return 2;
    }
    InertDesktop desktop;
    BrowserCapture capture(*backends.windows, *backends.accessibility, desktop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    GrabResult result;
    double took = 0;
    do {
        const auto start = std::chrono::steady_clock::now();
        capture.CaptureBrowser(window, result);
        took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (result.title == title && result.address == address) {
            Print(result, took);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < deadline);
    Print(result, took);
    return 1;
}

int OwnWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display, w, "Plain - window");
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, w);
    XSync(display, False);

    WindowBackends backends = CreateWindowBackends();
    InertDesktop desktop;
    BrowserCapture capture(*backends.windows, *backends.accessibility, desktop);
    GrabResult result;
    const auto start = std::chrono::steady_clock::now();
    const bool captured = capture.CaptureBrowser(w, result);
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Print(result, took);
    XDestroyWindow(display, w);
    XCloseDisplay(display);
    return captured && result.title == "Plain - window" && result.address.empty() && result.kind == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "switch-on" && argc == 2)
        return SwitchOn();
    if (command == "own-window" && argc == 2)
        return OwnWindow();
    if (command == "capture" && argc == 6)
        return Capture(std::stoull(argv[2], nullptr, 0), argv[3], argv[4], std::stoi(argv[5]));
    std::fprintf(stderr, "usage: %s switch-on | own-window | capture WINDOW TITLE ADDRESS SECONDS\n", argv[0]);
    return 2;
}
