#include "platform/linux/X11InputPlatform.h"

#include "platform/InputBusy.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <algorithm>

namespace velkin {
namespace {

// Gives the data of a generic event back to Xlib however the handling ends.
class EventDataGuard {
public:
    EventDataGuard(Display* display, XGenericEventCookie* cookie) : m_display(display), m_cookie(cookie) {}
    ~EventDataGuard() { XFreeEventData(m_display, m_cookie); }
    EventDataGuard(const EventDataGuard&) = delete;
    EventDataGuard& operator=(const EventDataGuard&) = delete;

private:
    Display* m_display;
    XGenericEventCookie* m_cookie;
};

// The client window (the one the window manager marks with WM_STATE) is looked for at most
// this deep below the top-level frame.
constexpr int kMaxFrameDepth = 16;

// The modifier bit (Mod1…Mod5, Shift, Lock, Control) that a key with this symbol sets, from
// the server's modifier mapping; `fallback` when no key of the keyboard has the symbol.
unsigned int ModifierMaskOf(Display* d, KeySym symbol, unsigned int fallback) {
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map)
        return fallback;
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code != 0 && XkbKeycodeToKeysym(d, code, 0, 0) == symbol) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask != 0 ? mask : fallback;
}

} // namespace

X11InputPlatform::X11InputPlatform(InputLog log, SleepClocks clocks)
    : m_log(std::move(log)), m_display(OpenQuietDisplay()), m_sleep(std::move(clocks)) {
    if (!m_display) {
        if (m_log)
            m_log("no X display: global hot keys, the automatic lock and simulated input are off");
        return;
    }
    Display* d = m_display.get();
    m_root = DefaultRootWindow(d);

    int opcode = 0, event = 0, error = 0;
    // XInput 2 events travel as generic events: a server without those (it can be started
    // so) still answers the version query but never delivers a raw event.
    int geOpcode = 0;
    const bool genericEvents = XQueryExtension(d, "Generic Event Extension", &geOpcode, &event, &error);
    if (genericEvents && XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
        // 2.1 and later deliver raw events to the root window even while another client
        // holds a grab, as a menu or a drag does.
        int major = 2, minor = 2;
        if (XIQueryVersion(d, &major, &minor) == Success && major >= 2)
            m_xiOpcode = opcode;
    }
    if (m_xiOpcode < 0 && m_log)
        m_log("the X server has no XInput 2 extension: global hot keys are off");

    if (XScreenSaverQueryExtension(d, &event, &error))
        m_idleInfo.reset(XScreenSaverAllocInfo());
    if (!m_idleInfo && m_log)
        m_log("the X server has no MIT-SCREEN-SAVER extension: the automatic lock is off");

    int major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(d, &event, &error, &major, &minor);
    if (!m_hasXTest && m_log)
        m_log("the X server has no XTEST extension: simulated key strokes and clicks are off");

    // Xlib speaks XKB to the server, which then reports keyboard mapping changes (a layout
    // switch, a remapping tool) as XKB events instead of the core MappingNotify.
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(d, &xkbOpcode, &m_xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned int changes = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
        XkbSelectEvents(d, XkbUseCoreKbd, changes, changes);
    } else {
        m_xkbEventBase = -1;
    }

    m_activeWindowAtom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    m_wmStateAtom = XInternAtom(d, "WM_STATE", False);
    if (!m_keyMap.Load(d) && m_log)
        m_log("the X server gave no keyboard mapping: no key has a code");
}

X11InputPlatform::~X11InputPlatform() = default;

void X11InputPlatform::LogOnce(bool& said, const std::string& line) {
    if (said)
        return;
    said = true;
    if (m_log)
        m_log(line);
}

bool X11InputPlatform::StartRawInput(RawInputSink* sink) {
    m_sink = sink;
    if (!sink)
        ReleaseGrabs(); // nobody watches: the keys go back to the programs in front
    if (!CanWatchInput())
        return false;
    if (m_selected) {
        if (sink && m_heldGrabs.empty())
            TakeGrabs(); // watching again: the combinations asked for before are ours again
        return true;
    }
    Display* d = m_display.get();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    const unsigned long errorsBefore = QuietDisplayErrors();
    XISelectEvents(d, m_root, &mask, 1);
    XSync(d, False);
    if (QuietDisplayErrors() != errorsBefore) {
        LogOnce(m_saidNoRawInput, "the X server refused raw input events: global hot keys are off");
        m_xiOpcode = -1;
        return false;
    }
    ReadKeysHeld();
    m_selected = true;
    return true;
}

void X11InputPlatform::ReadKeysHeld() {
    // Keys already held when watching begins would otherwise never count as down.
    char keys[32] = {};
    XQueryKeymap(m_display.get(), keys);
    m_keys.Clear();
    m_rawDown.fill(false);
    for (int keyCode = 0; keyCode < 256; ++keyCode) {
        m_rawDown[static_cast<std::size_t>(keyCode)] = (keys[keyCode / 8] & (1 << (keyCode % 8))) != 0;
        if (keys[keyCode / 8] & (1 << (keyCode % 8)))
            m_keys.Press(static_cast<std::uint8_t>(keyCode), m_keyMap.VirtualKey(static_cast<std::uint8_t>(keyCode)));
    }
}

int X11InputPlatform::EventDescriptor() const {
    return m_selected ? ConnectionNumber(m_display.get()) : -1;
}

void X11InputPlatform::Dispatch() {
    if (!m_display)
        return;
    Display* d = m_display.get();
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        Handle(event);
    }
}

bool X11InputPlatform::HasUndeliveredEvents() const {
    return m_display && XEventsQueued(m_display.get(), QueuedAlready) > 0;
}

std::vector<KeyGrab> X11InputPlatform::GrabKeys(std::span<const KeyGrab> combinations) {
    m_wantedGrabs.assign(combinations.begin(), combinations.end());
    return TakeGrabs();
}

void X11InputPlatform::ReleaseGrabs() {
    if (m_heldGrabs.empty())
        return;
    Display* d = m_display.get();
    for (const HeldGrab& grab : m_heldGrabs)
        XUngrabKey(d, grab.keyCode, grab.modifiers, m_root);
    m_heldGrabs.clear();
    XSync(d, False);
}

std::vector<KeyGrab> X11InputPlatform::TakeGrabs() {
    ReleaseGrabs();
    std::vector<KeyGrab> refused;
    if (!m_selected || !m_sink || m_wantedGrabs.empty())
        return refused;
    Display* d = m_display.get();
    const unsigned int alt = ModifierMaskOf(d, XK_Alt_L, Mod1Mask);
    const unsigned int win = ModifierMaskOf(d, XK_Super_L, Mod4Mask);
    const unsigned int numLock = ModifierMaskOf(d, XK_Num_Lock, 0);
    // A passive grab matches its modifier set exactly, and Caps Lock and Num Lock count as
    // modifiers: the combination is taken in each lock state, or it would reach the program
    // in front whenever a lock is on.
    std::vector<unsigned int> lockStates{0, LockMask};
    if (numLock != 0 && numLock != LockMask) {
        lockStates.push_back(numLock);
        lockStates.push_back(numLock | LockMask);
    }
    for (const KeyGrab& wanted : m_wantedGrabs) {
        const int keyCode = m_keyMap.KeyCode(wanted.key);
        if (keyCode == 0)
            continue; // no key of this keyboard gives it, so nobody can press it
        unsigned int modifiers = 0;
        bool known = true;
        for (const std::uint8_t modifier : {wanted.modifier1, wanted.modifier2}) {
            switch (modifier) {
            case 0:
                break;
            case 0x10:
                modifiers |= ShiftMask;
                break;
            case 0x11:
                modifiers |= ControlMask;
                break;
            case 0x12:
                modifiers |= alt;
                break;
            case 0x5B:
            case 0x5C:
                modifiers |= win;
                break;
            default:
                known = false;
            }
        }
        if (!known)
            continue; // left to the raw events alone
        // One round trip per combination, so that a refusal is known to be this one's.
        const unsigned long errorsBefore = QuietDisplayErrors();
        for (const unsigned int lock : lockStates)
            XGrabKey(d, keyCode, modifiers | lock, m_root, False, GrabModeAsync, GrabModeAsync);
        XSync(d, False);
        if (QuietDisplayErrors() == errorsBefore) {
            for (const unsigned int lock : lockStates)
                m_heldGrabs.push_back({keyCode, modifiers | lock});
            continue;
        }
        // Some lock state of it belongs to another client (BadAccess): give back the states
        // that were taken, so the combination is not half ours.
        for (const unsigned int lock : lockStates)
            XUngrabKey(d, keyCode, modifiers | lock, m_root);
        XSync(d, False);
        if (LastQuietDisplayError() == BadAccess &&
            std::find(refused.begin(), refused.end(), wanted) == refused.end())
            refused.push_back(wanted);
    }
    return refused;
}

void X11InputPlatform::Handle(XEvent& event) {
    Display* d = m_display.get();
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer) {
            m_keyMap.Load(d);
            TakeGrabs(); // the combinations may sit on other key codes now
        }
        return;
    }
    if (m_xkbEventBase >= 0 && event.type == m_xkbEventBase) {
        const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
        if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) {
            m_keyMap.Load(d);
            TakeGrabs();
        }
        return;
    }
    if (event.type == KeyRelease) {
        // The release that ends one of our passive grabs comes to us as a core event, and the
        // server sends no raw event for it: without this the key would stay down for good.
        const auto keyCode = static_cast<std::uint8_t>(event.xkey.keycode);
        if (m_rawDown[keyCode])
            DeliverKey(false, keyCode, static_cast<std::uint32_t>(event.xkey.time));
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode)
        return;
    if (!XGetEventData(d, &event.xcookie)) {
        LogOnce(m_saidUnreadable, "a raw input event could not be read; such events are ignored");
        return;
    }
    EventDataGuard guard(d, &event.xcookie);
    HandleRaw(event.xcookie.evtype, event.xcookie.data);
}

void X11InputPlatform::HandleRaw(int type, const void* data) {
    const auto* raw = static_cast<const XIRawEvent*>(data);
    if (!raw || raw->detail < 0 || raw->detail > 255) {
        LogOnce(m_saidUnreadable, "a raw input event could not be read; such events are ignored");
        return;
    }
    const auto detail = static_cast<std::uint8_t>(raw->detail);
    RawInputEvent event;
    event.timeMs = static_cast<std::uint32_t>(raw->time);
    switch (type) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
        DeliverKey(type == XI_RawKeyPress, detail, event.timeMs);
        return;
    case XI_RawButtonPress:
        event.kind = RawInputEvent::Kind::ButtonDown;
        event.code = detail;
        break;
    case XI_RawButtonRelease:
        event.kind = RawInputEvent::Kind::ButtonUp;
        event.code = detail;
        break;
    default:
        return;
    }
    if (m_sink)
        m_sink->OnRawInput(event);
}

void X11InputPlatform::DeliverKey(bool down, std::uint8_t keyCode, std::uint32_t timeMs) {
    RawInputEvent event;
    event.timeMs = timeMs;
    event.kind = down ? RawInputEvent::Kind::KeyDown : RawInputEvent::Kind::KeyUp;
    event.code = m_keyMap.VirtualKey(keyCode);
    m_rawDown[keyCode] = down;
    if (down)
        m_keys.Press(keyCode, event.code);
    else
        m_keys.Release(keyCode);
    if (m_sink)
        m_sink->OnRawInput(event);
}

std::uint64_t X11InputPlatform::ForegroundWindow() {
    if (!m_display)
        return 0;
    Display* d = m_display.get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, m_root, m_activeWindowAtom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success) {
        XFreePtr<unsigned char> owned(data);
        if (type == XA_WINDOW && format == 32 && count == 1) {
            const unsigned long window = *reinterpret_cast<const unsigned long*>(owned.get());
            if (window != None)
                return window;
        }
    }
    // Without a window manager that names the active window, the input focus is the answer.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus == None || focus == PointerRoot ? 0 : focus;
}

bool X11InputPlatform::HasClientState(unsigned long window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(m_display.get(), window, m_wmStateAtom, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    XFreePtr<unsigned char> owned(data);
    return status == Success && type != None;
}

std::uint64_t X11InputPlatform::WindowUnderCursor() {
    if (!m_display)
        return 0;
    Display* d = m_display.get();
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(d, m_root, &root, &child, &rootX, &rootY, &x, &y, &buttons) || child == None)
        return 0;
    // The window manager's frame is what lies under the cursor; the application's window
    // is the one inside it that carries WM_STATE.
    const Window top = child;
    Window window = child;
    for (int depth = 0; depth < kMaxFrameDepth && window != None; ++depth) {
        if (HasClientState(window))
            return window;
        Window next = None;
        if (!XQueryPointer(d, window, &root, &next, &rootX, &rootY, &x, &y, &buttons))
            break;
        window = next;
    }
    return top;
}

std::optional<std::uint64_t> X11InputPlatform::IdleMilliseconds() {
    if (!m_idleInfo)
        return std::nullopt;
    auto* info = static_cast<XScreenSaverInfo*>(m_idleInfo.get());
    if (!XScreenSaverQueryInfo(m_display.get(), m_root, info))
        return std::nullopt;
    return m_sleep.Idle(info->idle);
}

bool X11InputPlatform::SendKeys(std::span<const KeyStroke> strokes) {
    if (!m_hasXTest || strokes.empty())
        return false;
    for (const KeyStroke& stroke : strokes) {
        if (m_keyMap.KeyCode(stroke.virtualKey) == 0)
            return false;
    }
    Display* d = m_display.get();
    InputBusyScope busy;
    // A hot key acts on its press, while its key is still down: then one of our passive grabs
    // is active and would take these strokes too. Ending it sends them to the program in front.
    if (!m_heldGrabs.empty())
        XUngrabKeyboard(d, CurrentTime);
    for (const KeyStroke& stroke : strokes)
        XTestFakeKeyEvent(d, m_keyMap.KeyCode(stroke.virtualKey), stroke.down ? True : False, CurrentTime);
    // The server turns fake input into raw events before it answers the next request, so
    // after this round trip our own strokes are queued here and reach the sink while the
    // busy flag is still up.
    XSync(d, False);
    Dispatch();
    return true;
}

bool X11InputPlatform::SendClick(int x, int y, std::uint8_t button) {
    if (!m_hasXTest || button == 0)
        return false;
    Display* d = m_display.get();
    InputBusyScope busy;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
    Dispatch();
    return true;
}

bool X11InputPlatform::SendPointerMove(int x, int y) {
    if (!m_hasXTest)
        return false;
    XTestFakeMotionEvent(m_display.get(), -1, x, y, CurrentTime);
    XSync(m_display.get(), False);
    return true;
}

bool X11InputPlatform::SendButton(std::uint8_t button, bool down) {
    if (!m_hasXTest || button == 0)
        return false;
    Display* d = m_display.get();
    InputBusyScope busy;
    XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
    XSync(d, False);
    Dispatch();
    return true;
}

std::optional<ScreenPoint> X11InputPlatform::PointerPosition() {
    if (!m_display)
        return std::nullopt;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(m_display.get(), m_root, &root, &child, &rootX, &rootY, &x, &y, &buttons))
        return std::nullopt;
    return ScreenPoint{rootX, rootY};
}

} // namespace velkin
