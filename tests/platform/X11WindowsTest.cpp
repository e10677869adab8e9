/*
 * Checks X11Windows against windows whose class, title, process, tree and size are known, and
 * checks that its clicks and its requests to the window manager take effect. Two connections to
 * one server are in play: a test creates and changes windows on its own, calls XSync so that the
 * server has carried this out, and only then asks the backend. What the window manager does comes
 * later still, so such states are polled through Eventually and not read once.
 */
#include "platform/linux/X11Windows.h"

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

// Runs under a real X server with a window manager (the end-to-end script starts Xvfb and
// openbox): windows made here through a connection of the test's own are read back through
// the backend's connection.

namespace velkin {
namespace {

class X11WindowsTest : public testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X display";
        ASSERT_TRUE(windows.Available());
    }
    // Runs even when an assertion in SetUp failed, hence the null check. Closing the connection
    // also makes the server destroy windows that a test left behind by stopping early.
    void TearDown() override {
        if (display)
            XCloseDisplay(display);
    }

    // The window is 300 by 200, without a border, and stays unmapped until the caller maps it. The
    // requests may still wait in Xlib's buffer on return, so the caller has to sync before the
    // backend looks.
    Window Make(Window parent, const char* instance, const char* className) {
        const Window w = XCreateSimpleWindow(display, parent, 0, 0, 300, 200, 0, 0, 0);
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
        XSetClassHint(display, w, &hint);
        return w;
    }
    // Format 8 counts bytes, not characters: an e with an acute accent adds two to the length.
    void SetUtf8Name(Window w, const std::string& name) {
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    }
    // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits. That is why
    // the number is passed as an unsigned long; a 32-bit variable would be read past its end.
    void SetPid(Window w, unsigned long pid) {
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // Waits (at most a few seconds) for the window manager to act.
    static bool Eventually(const std::function<bool()>& condition) {
        // The condition is tried before the first sleep, so a state already reached costs no time.
        // 500 rounds of 10 ms make about five seconds, plus the time the condition itself takes.
        for (int i = 0; i < 500; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Display* display = nullptr;
    X11Windows windows;
};

TEST_F(X11WindowsTest, ReadsClassTextProcessAndTree) {
    const Window top = Make(DefaultRootWindow(display), "velkin-test", "VelkinTest");
    SetUtf8Name(top, "Page \xE2\x80\x93 caf\xC3\xA9 - Browser");
    SetPid(top, static_cast<unsigned long>(getpid()));
    const Window first = Make(top, "view", "Chrome_OmniboxView");
    const Window second = Make(top, "view", "Internet Explorer_Server");
    // XStoreName stores the bytes as they are, with type STRING, which means Latin-1. This window
    // gets no _NET_WM_NAME, so the text has to come from WM_NAME, and the byte E9 must come back
    // as the UTF-8 pair C3 A9.
    XStoreName(display, second, "Latin \xE9");
    // A mapped child is viewable only once its ancestors are mapped too, so this one appears
    // together with its parent. The second child is never mapped and must read as invisible.
    XMapWindow(display, first);
    XMapWindow(display, top);
    XSync(display, False);
    ASSERT_TRUE(Eventually([&] { return windows.IsVisible(top); }));

    EXPECT_TRUE(windows.Exists(top));
    EXPECT_EQ(windows.ClassName(top), "VelkinTest");
    EXPECT_EQ(windows.Text(top), "Page \xE2\x80\x93 caf\xC3\xA9 - Browser");
    EXPECT_EQ(windows.Text(second), "Latin \xC3\xA9"); // WM_NAME in ISO 8859-1
    // The top of the stacking order first: the later sibling is above the earlier one.
    EXPECT_EQ(windows.Children(top), (std::vector<WindowId>{second, first}));
    EXPECT_EQ(windows.Parent(first), top);
    EXPECT_EQ(windows.Parent(top), 0u); // inside the window manager's frame, still top-level
    EXPECT_TRUE(windows.IsVisible(first));
    EXPECT_FALSE(windows.IsVisible(second));
    EXPECT_EQ(windows.ProcessId(top), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(windows.ProcessId(first), static_cast<std::uint32_t>(getpid())); // through its top-level window
    const ProcessImage image = windows.ProcessExecutable(first);
    EXPECT_TRUE(image.usable);
    // The process id set on the window is the test's own, so the expected program is the one
    // running this test.
    EXPECT_EQ(image.path, std::filesystem::read_symlink("/proc/self/exe").string());
    const auto tops = windows.TopLevelWindows();
    // Only membership is checked, since other windows may be open on the same display.
    EXPECT_NE(std::find(tops.begin(), tops.end(), top), tops.end());
    XDestroyWindow(display, top);
    XSync(display, False);
}

TEST_F(X11WindowsTest, WindowThatHasGoneReadsEmpty) {
    const Window w = Make(DefaultRootWindow(display), "gone", "Gone");
    // With the property set, a process id of 0 below can only come from the window being gone, not
    // from a window that never had one.
    SetPid(w, static_cast<unsigned long>(getpid()));
    XSync(display, False);
    XDestroyWindow(display, w);
    XSync(display, False);

    EXPECT_FALSE(windows.Exists(w));
    EXPECT_EQ(windows.ClassName(w), "");
    EXPECT_EQ(windows.Text(w), "");
    EXPECT_TRUE(windows.Children(w).empty());
    EXPECT_EQ(windows.ProcessId(w), 0u);
    EXPECT_EQ(windows.ProcessExecutable(w).path, "");
    EXPECT_FALSE(windows.PostLeftButton(w, 1, 1, true));
    EXPECT_FALSE(windows.Activate(w));
    EXPECT_FALSE(windows.Maximize(w));
    EXPECT_FALSE(windows.IsVisible(w));
    // 0 is None in X and never names a window.
    EXPECT_FALSE(windows.Exists(0));
}

TEST_F(X11WindowsTest, PostedButtonReachesTheWindowAtItsPoint) {
    const Window w = Make(DefaultRootWindow(display), "click", "Click");
    XSelectInput(display, w, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(display, w);
    XSync(display, False);
    ASSERT_TRUE(Eventually([&] { return windows.IsVisible(w); }));

    // The results are asserted because XWindowEvent below blocks until a matching event comes:
    // going on after a failed post would hang the test. The point counts from the window's own
    // corner and lies inside its 300 by 200 pixels.
    ASSERT_TRUE(windows.PostLeftButton(w, 268, 50, true));
    ASSERT_TRUE(windows.PostLeftButton(w, 268, 50, false));
    XEvent press, release;
    XWindowEvent(display, w, ButtonPressMask, &press);
    XWindowEvent(display, w, ButtonReleaseMask, &release);
    EXPECT_EQ(press.xbutton.button, static_cast<unsigned>(Button1));
    EXPECT_EQ(press.xbutton.x, 268);
    EXPECT_EQ(press.xbutton.y, 50);
    EXPECT_EQ(release.type, ButtonRelease);
    XDestroyWindow(display, w);
    XSync(display, False);
}

TEST_F(X11WindowsTest, WindowManagerMaximizesRestoresAndActivates) {
    const Window w = Make(DefaultRootWindow(display), "state", "State");
    SetUtf8Name(w, "state window");
    XMapWindow(display, w);
    const Window other = Make(DefaultRootWindow(display), "other", "Other");
    XMapWindow(display, other);
    XSync(display, False);
    ASSERT_TRUE(Eventually([&] { return windows.IsVisible(w) && windows.IsVisible(other); }));

    // Establishes the starting state, so that the maximized state seen next can be put down to the
    // call.
    EXPECT_FALSE(windows.IsMaximized(w));
    ASSERT_TRUE(windows.Maximize(w));
    EXPECT_TRUE(Eventually([&] { return windows.IsMaximized(w); }));
    ASSERT_TRUE(windows.Restore(w));
    EXPECT_TRUE(Eventually([&] { return !windows.IsMaximized(w); }));

    // Both windows are activated in turn: whichever was active after mapping, at least one of the
    // two calls has to bring about a change.
    ASSERT_TRUE(windows.Activate(w));
    EXPECT_TRUE(Eventually([&] { return windows.ActiveWindow() == w; }));
    ASSERT_TRUE(windows.Activate(other));
    EXPECT_TRUE(Eventually([&] { return windows.ActiveWindow() == other; }));
    EXPECT_NE(windows.ActiveWindow(), w);
    XDestroyWindow(display, w);
    XDestroyWindow(display, other);
    XSync(display, False);
}

TEST_F(X11WindowsTest, PlacementIsTheWindowsAreaAndItsFramesOnTheScreen) {
    const Window w = Make(DefaultRootWindow(display), "placed", "Placed");
    SetUtf8Name(w, "placed window");
    // A shadow drawn by the program: 10 pixels left and right, 5 above, 15 below.
    const unsigned long shadow[] = {10, 10, 5, 15};
    // The four values go left, right, top, bottom.
    XChangeProperty(display, w, XInternAtom(display, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(shadow), 4);
    XMapWindow(display, w);
    XSync(display, False);
    // Being active is awaited as well as being visible, so that the window manager has dealt with
    // the window before its frame is measured.
    ASSERT_TRUE(Eventually([&] { return windows.IsVisible(w) && windows.ActiveWindow() == w; }));
    // The window manager's frame: the child of the root window that holds ours.
    Window root = None, frame = None;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, w, &root, &frame, &children, &count));
    if (children)
        XFree(children);
    ASSERT_NE(frame, root) << "needs a window manager that frames its windows";
    Window up = None;
    // Climbs until the parent is the root window, which leaves the outermost ancestor in `frame`.
    // With a window inside an inner holder inside a frame, the query above gave the holder, the
    // first round moves on to the frame, and the second finds the root and stops. Each query
    // allocates its own list of children; the last one is freed after the loop.
    while (XQueryTree(display, frame, &root, &up, &children, &count) && up != root) {
        if (children)
            XFree(children);
        frame = up;
    }
    if (children)
        XFree(children);
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // The position is relative to the parent, here the root, so it is already in screen
    // coordinates. Width and height leave out the border, which is why the expected area adds it
    // twice.
    ASSERT_TRUE(XGetGeometry(display, frame, &root, &x, &y, &width, &height, &border, &depth));

    const auto placement = windows.Placement(w);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->client.width, 300);
    EXPECT_EQ(placement->client.height, 200);
    EXPECT_EQ(placement->frame,
              (ScreenArea{x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)}));
    EXPECT_GT(placement->frame.height, placement->client.height); // the title bar
    EXPECT_GE(placement->client.x, placement->frame.x);
    EXPECT_GE(placement->client.y, placement->frame.y);
    // The drawn area is the client area less the shadow: 300 - 10 - 10 = 280 wide and 200 - 5 - 15
    // = 180 high, moved by the left and top shadow.
    EXPECT_EQ(placement->drawn, (ScreenArea{placement->client.x + 10, placement->client.y + 5, 280, 180}));

    XDestroyWindow(display, w);
    XSync(display, False);
    EXPECT_FALSE(windows.Placement(w));
}

} // namespace
} // namespace velkin
