// Another program for the end-to-end tests: one plain X window, titled by its argument, that
// writes the name of every key it receives to standard output, one per line. Typing into it
// shows that a key went to that program, not to Velkin.
//
//   key_target_window TITLE

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "key target";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "key_target_window: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, 320, 200, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            const KeySym symbol = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(symbol);
            std::printf("key %s\n", name ? name : "?");
        } else if (event.type == DestroyNotify) {
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
