/*
 * Reads the state of windows over an X connection of its own and asks for changes to them:
 * activation, maximizing, button events. Property and QueryTree turn a vanished window into an
 * empty answer or a false result, and much of the rest is built on them: Parent and IsClient
 * decide what counts as top-level, and TopLevelOf and ProcessId climb with their help. Messages to
 * the window manager leave through SendRootMessage. Requests about a window run under an
 * ErrorTrap, whose state is global and shared by nested traps.
 */
#include "platform/linux/X11Windows.h"

#include "platform/linux/X11WindowsProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>

namespace velkin {

// Filled by position in the constructor, so the order here must match the order of the intern
// calls there.
struct X11Windows::Atoms {
    Atom utf8String, netWmName, netWmPid, netWmState, maximizedVert, maximizedHorz, netActiveWindow, netSupported,
        netClientListStacking, netClientList, wmState, wmClientMachine, netFrameExtents, gtkFrameExtents;
};

namespace {

// Xlib reports protocol errors to one process-wide handler. A window can close between any two
// requests, and the default handler would end the program for that, so each request on our
// connection runs inside a trap that counts its errors; errors of other connections go on to
// the handler that was there before.
Display* gTrappedDisplay = nullptr;
int gTrappedErrors = 0;
int gTrapDepth = 0;
XErrorHandler gPreviousHandler = nullptr;

// Runs inside Xlib while it reads from the connection, so it must not send requests itself.
int TrapError(Display* display, XErrorEvent* event) {
    if (display == gTrappedDisplay) {
        ++gTrappedErrors;
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

// Counts the errors of requests made during its lifetime. Traps may nest on one connection: only
// the outermost swaps the handler in and out.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        if (gTrapDepth++ == 0) {
            gTrappedDisplay = display;
            gPreviousHandler = XSetErrorHandler(TrapError);
        }
        // An inner trap clears the count it shares with the outer one, so read the outer trap's
        // Failed() before calling a method that opens its own, as ActiveWindow does before
        // TopLevelOf.
        gTrappedErrors = 0;
    }
    ~ErrorTrap() {
        // Errors arrive later than the requests that caused them. Without this round trip a late
        // one would reach the previous handler once ours is gone, and Xlib's default one ends the
        // program.
        XSync(display_, False);
        if (--gTrapDepth == 0) {
            XSetErrorHandler(gPreviousHandler);
            gTrappedDisplay = nullptr;
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether any request so far failed; waits for the server's answers to know.
    bool Failed() {
        XSync(display_, False);
        return gTrappedErrors > 0;
    }

private:
    Display* display_;
};

// Memory that Xlib allocated, freed with XFree.
struct XFreer {
    void operator()(void* data) const {
        if (data)
            XFree(data);
    }
};
template <typename T> using XPtr = std::unique_ptr<T, XFreer>;

// A property value of type STRING is ISO 8859-1.
std::string Latin1ToUtf8(const unsigned char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        // Codes below 0x80 are the same in UTF-8, the others take two bytes: for 0xE9 the top two
        // bits give 0xC3 and the low six give 0xA9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace

void X11Windows::DisplayCloser::operator()(Display* display) const {
    if (display)
        XCloseDisplay(display);
}

X11Windows::X11Windows(const std::string& displayName)
    : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
    // Without a connection atoms_ stays null too, which is why some methods test only that
    // pointer.
    if (!display_)
        return;
    Display* d = display_.get();
    // False makes the server create a name it does not know yet, so the atoms are usable even when
    // no window manager has interned them.
    const auto intern = [d](const char* name) { return XInternAtom(d, name, False); };
    atoms_ = std::make_unique<Atoms>(Atoms{
        intern("UTF8_STRING"), intern("_NET_WM_NAME"), intern("_NET_WM_PID"), intern("_NET_WM_STATE"),
        intern("_NET_WM_STATE_MAXIMIZED_VERT"), intern("_NET_WM_STATE_MAXIMIZED_HORZ"), intern("_NET_ACTIVE_WINDOW"),
        intern("_NET_SUPPORTED"), intern("_NET_CLIENT_LIST_STACKING"), intern("_NET_CLIENT_LIST"), intern("WM_STATE"),
        intern("WM_CLIENT_MACHINE"), intern("_NET_FRAME_EXTENTS"), intern("_GTK_FRAME_EXTENTS")});
}

X11Windows::~X11Windows() = default;

bool X11Windows::Available() const {
    return display_ != nullptr;
}

// Needs an open connection: the callers here make sure of display_ first.
WindowId X11Windows::Root() const {
    return DefaultRootWindow(display_.get());
}

// One property of `format` bits (8 or 32) and, unless `type` is AnyPropertyType, of that
// type; its items as Xlib hands them over (32-bit items as longs).
template <typename Item>
std::optional<std::vector<Item>> X11Windows::Property(WindowId window, unsigned long property, unsigned long type,
                                                      int wantedFormat) {
    if (!display_ || window == 0)
        return std::nullopt;
    ErrorTrap trap(display_.get());
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    // Titles, names, pids and window lists are short; 64 KiB is far more than any of them.
    const long maxLongs = wantedFormat == 8 ? 16384 : 65536;
    // The limit counts 32-bit units: 16384 of them are 65536 bytes in format 8, and 65536 are as
    // many items in format 32. A longer value is cut there, since what `after` says is left is not
    // fetched.
    const int status = XGetWindowProperty(display_.get(), window, property, 0, maxLongs, False, type, &actualType,
                                          &format, &count, &after, &raw);
    XPtr<unsigned char> data(raw);
    // The status alone does not tell: a property the window lacks comes back as Success with type
    // None and format 0, and one of another type as Success with its real type but no data. A
    // property that exists but is empty passes and gives an empty vector.
    if (trap.Failed() || status != Success || !data || format != wantedFormat ||
        (type != AnyPropertyType && actualType != type))
        return std::nullopt;
    const auto* items = reinterpret_cast<const Item*>(data.get());
    return std::vector<Item>(items, items + count);
}

std::optional<std::vector<unsigned char>> X11Windows::Property8(WindowId window, unsigned long property,
                                                                unsigned long type) {
    return Property<unsigned char>(window, property, type, 8);
}

std::optional<std::vector<unsigned long>> X11Windows::Property32(WindowId window, unsigned long property,
                                                                 unsigned long type) {
    // The item type has to be a long: on 64-bit Linux Xlib stores each 32-bit item in eight bytes,
    // and a narrower type would read the upper halves as items.
    return Property<unsigned long>(window, property, type, 32);
}

bool X11Windows::QueryTree(WindowId window, WindowId& parent, std::vector<WindowId>& children) {
    if (!display_ || window == 0)
        return false;
    ErrorTrap trap(display_.get());
    Window root = None, parentWindow = None;
    Window* raw = nullptr;
    unsigned int count = 0;
    const Status status = XQueryTree(display_.get(), window, &root, &parentWindow, &raw, &count);
    XPtr<Window> list(raw);
    if (trap.Failed() || status == 0)
        return false;
    // The outputs are written only on success, so callers start them at 0 and empty and can use
    // them after a failure.
    parent = parentWindow;
    children.clear();
    // XQueryTree lists the bottom of the stacking order first.
    for (unsigned int i = count; i > 0; --i)
        children.push_back(list.get()[i - 1]);
    return true;
}

// The answer holds for the moment the server gave it. The window can close right after, so later
// requests still need a trap of their own.
bool X11Windows::Exists(WindowId window) {
    if (!display_ || window == 0)
        return false;
    ErrorTrap trap(display_.get());
    XWindowAttributes attributes;
    const Status status = XGetWindowAttributes(display_.get(), window, &attributes);
    return !trap.Failed() && status != 0;
}

std::string X11Windows::ClassName(WindowId window) {
    if (!display_ || window == 0)
        return {};
    ErrorTrap trap(display_.get());
    XClassHint hint{nullptr, nullptr};
    const Status status = XGetClassHint(display_.get(), window, &hint);
    // XGetClassHint allocates the two strings separately, so each gets an owner, even the instance
    // name that is not returned.
    XPtr<char> instance(hint.res_name);
    XPtr<char> className(hint.res_class);
    if (trap.Failed() || status == 0 || !className)
        return {};
    return className.get();
}

std::string X11Windows::Text(WindowId window) {
    // The UTF-8 title wins even when it is empty; WM_NAME is read only when the property is
    // missing. Without a connection the None atoms are not sent, because Property returns first.
    if (const auto name = Property8(window, atoms_ ? atoms_->netWmName : None, atoms_ ? atoms_->utf8String : None))
        return std::string(name->begin(), name->end());
    if (!display_ || window == 0)
        return {};
    ErrorTrap trap(display_.get());
    XTextProperty property{};
    const Status status = XGetWMName(display_.get(), window, &property);
    XPtr<unsigned char> value(property.value);
    if (trap.Failed() || status == 0 || !value || property.format != 8)
        return {};
    if (property.encoding == XA_STRING)
        return Latin1ToUtf8(value.get(), property.nitems);
    if (property.encoding == atoms_->utf8String)
        return std::string(reinterpret_cast<const char*>(value.get()), property.nitems);
    // Compound text and the like: Xlib converts them.
    char** list = nullptr;
    int count = 0;
    std::string text;
    // A positive result counts characters that could not be converted, so this test keeps a partly
    // converted title and rejects only the negative error codes. Only the first string is used.
    if (Xutf8TextPropertyToTextList(display_.get(), &property, &list, &count) >= Success && list) {
        if (count > 0 && list[0])
            text = list[0];
        XFreeStringList(list);
    }
    return text;
}

bool X11Windows::IsVisible(WindowId window) {
    if (!display_ || window == 0)
        return false;
    ErrorTrap trap(display_.get());
    XWindowAttributes attributes;
    const Status status = XGetWindowAttributes(display_.get(), window, &attributes);
    // IsViewable: mapped, and so are all its ancestors.
    return !trap.Failed() && status != 0 && attributes.map_state == IsViewable;
}

// The window manager puts WM_STATE on the windows it manages, so the property's presence is the
// mark, whatever state it holds. Its type is the same atom as its name.
bool X11Windows::IsClient(WindowId window) {
    return atoms_ && Property32(window, atoms_->wmState, atoms_->wmState).has_value();
}

// Gives 0 for a top-level window and also for one that is gone, which ends the loops that climb
// with it.
WindowId X11Windows::Parent(WindowId window) {
    WindowId parent = 0;
    std::vector<WindowId> children;
    // QueryTree has to come first: it fails without a connection, and Root() is then not reached.
    if (!QueryTree(window, parent, children) || parent == Root())
        return 0;
    // A managed window sits inside its window manager's frame; to the program it is top-level.
    if (IsClient(window))
        return 0;
    return parent;
}

std::vector<WindowId> X11Windows::Children(WindowId window) {
    WindowId parent = 0;
    std::vector<WindowId> children;
    // A failed query is not told apart from a window without children: both give an empty list.
    QueryTree(window, parent, children);
    return children;
}

std::vector<WindowId> X11Windows::TopLevelWindows() {
    if (!display_)
        return {};
    for (const unsigned long list : {atoms_->netClientListStacking, atoms_->netClientList}) {
        // A list that exists but is empty is an answer too: it is returned and the next source is
        // not tried.
        if (auto clients = Property32(Root(), list, XA_WINDOW)) {
            // Both lists put the bottom of the stacking order first.
            std::vector<WindowId> windows(clients->rbegin(), clients->rend());
            return windows;
        }
    }
    // No window manager that keeps a client list: the children of the root.
    return Children(Root());
}

std::uint32_t X11Windows::ProcessId(WindowId window) {
    if (!atoms_)
        return 0;
    // Child windows carry no process id; their top-level window does.
    for (WindowId w = window; w != 0; w = Parent(w)) {
        // An empty property counts as missing, and the climb goes on.
        if (const auto pid = Property32(w, atoms_->netWmPid, XA_CARDINAL); pid && !pid->empty())
            return static_cast<std::uint32_t>((*pid)[0]);
        // Above a managed window lies the window manager's frame, whose process would be the wrong
        // answer.
        if (IsClient(w))
            break;
    }
    return 0;
}

ProcessImage X11Windows::ProcessExecutable(WindowId window) {
    const std::uint32_t pid = ProcessId(window);
    // A nonzero id also proves that atoms_ is set, which the next step relies on.
    if (pid == 0)
        return {};
    // A process id means something only on the machine the program runs on: for a remote program
    // the same number would name an unrelated process here. A window without this property is
    // taken as local.
    if (const auto machine = Property8(TopLevelOf(window), atoms_->wmClientMachine, XA_STRING)) {
        const std::string name(machine->begin(), machine->end());
        if (!IsLocalClientMachine(name))
            return {};
    }
    return ExecutableOfProcess(pid);
}

std::optional<WindowPlacement> X11Windows::Placement(WindowId window) {
    if (!display_ || window == 0)
        return std::nullopt;
    WindowPlacement placement;
    {
        // The trap ends with this block, before the lambda below opens others through Property32.
        ErrorTrap trap(display_.get());
        XWindowAttributes attributes;
        Window child = None;
        int x = 0, y = 0;
        // The position in the attributes is relative to the parent, often a frame, so the window's
        // own corner 0,0 is translated to root coordinates instead.
        if (XGetWindowAttributes(display_.get(), window, &attributes) == 0 ||
            !XTranslateCoordinates(display_.get(), window, Root(), 0, 0, &x, &y, &child) || trap.Failed())
            return std::nullopt;
        placement.client = ScreenArea{x, y, attributes.width, attributes.height};
    }
    // Both properties list left, right, top and bottom: the manager's border around the
    // window, the program's shadow inside it.
    const auto sides = [&](unsigned long property) -> std::optional<std::array<int, 4>> {
        const auto extents = Property32(window, property, XA_CARDINAL);
        // Anything but four values is ignored, and the rectangle then stays equal to the client
        // area.
        if (!extents || extents->size() != 4)
            return std::nullopt;
        return std::array<int, 4>{static_cast<int>((*extents)[0]), static_cast<int>((*extents)[1]),
                                  static_cast<int>((*extents)[2]), static_cast<int>((*extents)[3])};
    };
    const ScreenArea& c = placement.client;
    placement.frame = c;
    if (const auto border = sides(atoms_->netFrameExtents)) {
        // A client at 100,100 of 800x600 with a border of 1, 1, 30, 1 gets a frame at 99,70 of
        // 802x631.
        const auto [left, right, top, bottom] = *border;
        placement.frame = ScreenArea{c.x - left, c.y - top, c.width + left + right, c.height + top + bottom};
    }
    placement.drawn = c;
    if (const auto shadow = sides(atoms_->gtkFrameExtents)) {
        // Here the sides shrink the area: with a shadow of 20, 20, 10, 30 the same client is drawn
        // at 120,110 with 760x560.
        const auto [left, right, top, bottom] = *shadow;
        placement.drawn = ScreenArea{c.x + left, c.y + top, c.width - left - right, c.height - top - bottom};
    }
    return placement;
}

// A window that is 0 or gone comes back unchanged, since Parent gives 0 for it at once.
WindowId X11Windows::TopLevelOf(WindowId window) {
    WindowId top = window;
    for (WindowId up = Parent(top); up != 0; up = Parent(up))
        top = up;
    return top;
}

WindowId X11Windows::ActiveWindow() {
    if (!display_)
        return 0;
    // The property can hold 0 when no window is active, and that 0 is returned as it is.
    if (const auto active = Property32(Root(), atoms_->netActiveWindow, XA_WINDOW); active && !active->empty())
        return (*active)[0];
    if (WindowManagerSupports(atoms_->netActiveWindow))
        return 0; // a window manager that names the active window and names none
    ErrorTrap trap(display_.get());
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_.get(), &focus, &revert);
    // PointerRoot is a focus mode and not a window, so it must not reach TopLevelOf.
    if (trap.Failed() || focus == None || focus == PointerRoot)
        return 0;
    // The focus often sits on a child window inside the program, so climb to the one that counts
    // as top-level.
    return TopLevelOf(focus);
}

// Sends a synthetic event straight to the window: the pointer does not move and the real button
// state stays as it is. True means the event was sent, not that the program acted on it; X marks
// such events, and a program may ignore them.
bool X11Windows::PostLeftButton(WindowId window, int x, int y, bool press) {
    if (!display_ || window == 0)
        return false;
    ErrorTrap trap(display_.get());
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = display_.get();
    button.window = window;
    button.root = Root();
    button.subwindow = None;
    button.time = CurrentTime;
    button.x = x;
    button.y = y;
    Window child = None;
    XTranslateCoordinates(display_.get(), window, Root(), x, y, &button.x_root, &button.y_root, &child);
    // The state field describes the buttons just before the event: none before the press, the left
    // one before its release.
    button.state = press ? 0 : Button1Mask;
    button.button = Button1;
    button.same_screen = True;
    // The True lets the event travel up to an ancestor when the window itself has not selected
    // button events.
    const Status status = XSendEvent(display_.get(), window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    return !trap.Failed() && status != 0;
}

bool X11Windows::WindowManagerSupports(unsigned long atom) {
    const auto supported = Property32(Root(), atoms_->netSupported, XA_ATOM);
    return supported && std::find(supported->begin(), supported->end(), atom) != supported->end();
}

// Needs an open connection. The message goes to the root window while its window field names the
// target, and the two masks bring it to the window manager. True means it was sent; the manager
// may still decline.
bool X11Windows::SendRootMessage(WindowId window, unsigned long type, const long (&data)[5]) {
    ErrorTrap trap(display_.get());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_.get();
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    std::copy(std::begin(data), std::end(data), event.xclient.data.l);
    const Status status =
        XSendEvent(display_.get(), Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return !trap.Failed() && status != 0;
}

bool X11Windows::Activate(WindowId window) {
    if (!display_ || !Exists(window))
        return false;
    // Source 2: a pager-like program acting for the user, which window managers obey.
    if (WindowManagerSupports(atoms_->netActiveWindow))
        return SendRootMessage(window, atoms_->netActiveWindow, {2, CurrentTime, 0, 0, 0});
    // Without that support the window is raised and focused directly. The server refuses focus for
    // a window that is not viewable; the trap catches this and the result is false, though the
    // raise may have taken effect.
    ErrorTrap trap(display_.get());
    XRaiseWindow(display_.get(), window);
    XSetInputFocus(display_.get(), window, RevertToParent, CurrentTime);
    return !trap.Failed();
}

bool X11Windows::IsMaximized(WindowId window) {
    if (!atoms_)
        return false;
    const auto state = Property32(window, atoms_->netWmState, XA_ATOM);
    if (!state)
        return false;
    const auto has = [&](unsigned long atom) { return std::find(state->begin(), state->end(), atom) != state->end(); };
    // A window maximized in one direction only does not count.
    return has(atoms_->maximizedVert) && has(atoms_->maximizedHorz);
}

bool X11Windows::SendStateChange(WindowId window, bool add) {
    if (!display_ || !Exists(window))
        return false;
    const long action = add ? 1 : 0; // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    // Both directions travel in one message, so one request covers them; the 2 names the same kind
    // of source as in Activate.
    return SendRootMessage(
        window, atoms_->netWmState,
        {action, static_cast<long>(atoms_->maximizedVert), static_cast<long>(atoms_->maximizedHorz), 2, 0});
}

bool X11Windows::Maximize(WindowId window) {
    return SendStateChange(window, true);
}

// Asks only for the maximized state to be taken away; it does not bring back a minimized window.
bool X11Windows::Restore(WindowId window) {
    return SendStateChange(window, false);
}

} // namespace velkin
