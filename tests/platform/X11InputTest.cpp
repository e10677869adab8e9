// The X11 input backend against real X servers (private Xvfb instances): raw events of other
// clients, keys held, the busy flag around the program's own keys, the foreground window and
// the window under the cursor, idle time, and servers or sessions that lack what it needs.

#include "platform/InputBusy.h"
#include "platform/linux/X11InputPlatform.h"
#include "tests/support/platform/XvfbServer.h"

#include <gtest/gtest.h>

// Xlib after the test framework, whose templates its macros (None, Bool) would break.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace velkin {
namespace {

using testing::DesktopUser;
using testing::XvfbServer;

// A snapshot taken while the event is being delivered. The busy flag and the state of Ctrl can
// both have changed by the time a test looks at them.
struct SeenEvent {
    RawInputEvent event;
    bool busy;     // the busy flag when it arrived
    bool ctrlDown; // Ctrl as the backend saw it then
};

// Keeps a reference to the backend it listens to, so the backend has to outlive the sink's use.
// Events are appended in order of delivery, which lets tests address them by index.
class RecordingSink : public RawInputSink {
public:
    explicit RecordingSink(const InputPlatform& input) : m_input(input) {}
    std::vector<SeenEvent> seen;
    void OnRawInput(const RawInputEvent& event) override {
        seen.push_back({event, InputBusy(), m_input.KeyDown(0x11)});
    }

private:
    const InputPlatform& m_input;
};

// Hands what arrives to the sink until `done` holds or five seconds have passed.
bool DispatchUntil(InputPlatform& input, const std::function<bool()>& done) {
    // Up to 500 waits of 10 ms each. The result of poll is ignored and Dispatch runs in every
    // round, so events the backend has already read off the socket are handed over even when the
    // descriptor shows nothing.
    for (int i = 0; i < 500 && !done(); ++i) {
        pollfd fd{input.EventDescriptor(), POLLIN, 0};
        poll(&fd, 1, 10);
        input.Dispatch();
    }
    // Asked once more, so that an event delivered in the last round still counts.
    return done();
}

// Leaves out the time and the recorded flags, so that a whole sequence can be compared with one
// expected list.
std::vector<std::pair<RawInputEvent::Kind, int>> KindsAndCodes(const std::vector<SeenEvent>& seen) {
    std::vector<std::pair<RawInputEvent::Kind, int>> out;
    for (const SeenEvent& s : seen)
        out.emplace_back(s.event.kind, s.event.code);
    return out;
}

// The program in front: a client of its own with a focused window that records the key
// presses the server delivers to it.
class FrontProgram {
public:
    // If the display cannot be opened, the object stays without a window and Ready() is false;
    // tests must check that before they use it.
    explicit FrontProgram(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 200, 0, 0, 0);
        // StructureNotifyMask brings the MapNotify that the wait below depends on. The focus may
        // only be set once the window is viewable, else the server answers with a BadMatch error.
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        Until([&] { return m_mapped; });
        XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
        // Waits until the server has handled the focus request. The keys come over another
        // connection, and without this they could be typed before the window has the focus.
        XSync(m_display, False);
    }
    // Closing the connection also makes the server destroy the window and drop the key grabs made
    // through it, so nothing is left on the server that the suite shares.
    ~FrontProgram() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // A copy would close the same display a second time.
    FrontProgram(const FrontProgram&) = delete;
    FrontProgram& operator=(const FrontProgram&) = delete;

    bool Ready() const { return m_display && m_mapped; }
    // Reads what has arrived until `done` holds or five seconds have passed.
    bool Until(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 10);
            // Xlib may take several events off the socket in one read, after which poll no longer
            // reports them, so the queue is emptied in each round. XPending guards XNextEvent,
            // which would block on an empty queue.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapNotify)
                    m_mapped = true;
                else if (event.type == KeyPress)
                    pressed.push_back(KeySymOf(event.xkey.keycode));
            }
        }
        return done();
    }
    bool Got(unsigned long keySym) const { return std::count(pressed.begin(), pressed.end(), keySym) > 0; }
    // Holds a key with no modifier as another program that took it first would.
    void Grab(unsigned long keySym) {
        // The grab is for modifier state 0 exactly, so the key together with Ctrl or Caps Lock is
        // not covered by it.
        XGrabKey(m_display, XKeysymToKeycode(m_display, keySym), 0, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        // The grab must be in place on the server before the backend, on its own connection, asks
        // for the same key.
        XSync(m_display, False);
    }

    std::vector<unsigned long> pressed; // the key symbols of the presses delivered, in order

private:
    // Takes the first symbol of the key code, the one without Shift, whatever modifiers are held.
    // A press of the A key is therefore recorded as XK_a, also while Ctrl is down. The list
    // belongs to the caller and is freed here; a key code without symbols gives NoSymbol.
    unsigned long KeySymOf(unsigned int keyCode) {
        int perKey = 0;
        KeySym* symbols = XGetKeyboardMapping(m_display, static_cast<KeyCode>(keyCode), 1, &perKey);
        const unsigned long symbol = symbols && perKey > 0 ? symbols[0] : NoSymbol;
        if (symbols)
            XFree(symbols);
        return symbol;
    }

    Display* m_display = nullptr;
    Window m_window = None;
    bool m_mapped = false;
};

using Kind = RawInputEvent::Kind;

// One server serves the whole suite, while each test gets its own simulated user and its own
// backend. State on the server, such as Caps Lock, passes from one test to the next unless the
// test undoes it.
class X11InputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        ASSERT_FALSE(s_server->Display().empty()) << "Xvfb did not start";
        // Has to come before the backend is built: its constructor is given no display name, only
        // the log callback.
        setenv("DISPLAY", s_server->Display().c_str(), 1);
        user = std::make_unique<DesktopUser>(s_server->Display());
        ASSERT_TRUE(user->Connected());
        // The callback writes into the fixture's log, which must exist as long as the backend
        // does; TearDown destroys the backend first.
        input = std::make_unique<X11InputPlatform>([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        input.reset();
        user.reset();
    }

    static std::unique_ptr<XvfbServer> s_server;
    std::vector<std::string> log;
    std::unique_ptr<DesktopUser> user;
    std::unique_ptr<X11InputPlatform> input;
};

// Empty until SetUpTestSuite starts the server, so no server is launched when the program merely
// loads.
std::unique_ptr<XvfbServer> X11InputTest::s_server;

TEST_F(X11InputTest, AFullServerHasEveryFeatureAndSaysNothing) {
    EXPECT_TRUE(input->CanWatchInput());
    EXPECT_TRUE(input->CanReadIdleTime());
    EXPECT_TRUE(input->CanSimulateInput());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(input->EventDescriptor(), -1) << "nothing to watch before raw input starts";
    EXPECT_TRUE(input->IdleMilliseconds().has_value());
}

// Control_L must arrive as the general code 0x11 and F7 as 0x76. Three pairs of press and release
// make the six events waited for.
TEST_F(X11InputTest, AnotherClientsKeysAndButtonsArriveInOrderWithTheKeysHeld) {
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    ASSERT_GE(input->EventDescriptor(), 0);
    user->Key(XK_Control_L, true);
    user->Key(XK_F7, true);
    user->Key(XK_F7, false);
    user->Key(XK_Control_L, false);
    user->Button(2, true);
    user->Button(2, false);
    ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() >= 6; }));
    const std::vector<std::pair<Kind, int>> expected{{Kind::KeyDown, 0x11}, {Kind::KeyDown, 0x76}, {Kind::KeyUp, 0x76},
                                                     {Kind::KeyUp, 0x11},   {Kind::ButtonDown, 2}, {Kind::ButtonUp, 2}};
    EXPECT_EQ(KindsAndCodes(sink.seen), expected);
    // Index 1 is the press of F7 and index 3 the release of Ctrl. The second check shows that the
    // key state is updated before the sink is called, not after.
    EXPECT_TRUE(sink.seen[1].ctrlDown) << "Ctrl is down while F7 is pressed";
    EXPECT_FALSE(sink.seen[3].ctrlDown) << "and up once released";
    EXPECT_FALSE(sink.seen[0].busy);
    EXPECT_GE(sink.seen[5].event.timeMs - sink.seen[4].event.timeMs, 0u);
}

// The press comes before StartRawInput, so no event reports it to the sink. The backend has to
// know the state of the keys from elsewhere when it starts watching, and then follow the release
// through events.
TEST_F(X11InputTest, KeysHeldBeforeWatchingBeganCountAsDown) {
    user->Key(XK_Shift_L, true);
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    EXPECT_TRUE(input->KeyDown(0x10));
    user->Key(XK_Shift_L, false);
    ASSERT_TRUE(DispatchUntil(*input, [&] { return !input->KeyDown(0x10); }));
}

TEST_F(X11InputTest, TheProgramsOwnKeysComeBackWhileTheBusyFlagIsUp) {
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    const KeyStroke paste[] = {{0x11, true}, {'V', true}, {'V', false}, {0x11, false}};
    ASSERT_TRUE(input->SendKeys(paste));
    // No Dispatch is called between SendKeys and this check. The four events must arrive inside
    // the call, because the busy flag is down again once it returns.
    ASSERT_EQ(sink.seen.size(), 4u) << "delivered before SendKeys returns";
    for (const SeenEvent& s : sink.seen)
        EXPECT_TRUE(s.busy);
    EXPECT_TRUE(sink.seen[1].ctrlDown);
    EXPECT_FALSE(input->KeyDown(0x11));
    EXPECT_FALSE(InputBusy());
    ASSERT_TRUE(input->SendClick(10, 10, 2));
    // A click adds a press and a release: 4 + 2 = 6.
    EXPECT_EQ(sink.seen.size(), 6u);
    EXPECT_TRUE(sink.seen.back().busy);

    // The first stroke is valid and only the second is not. If the strokes were sent until one
    // fails, Ctrl would stay down for the user, so the whole sequence has to be checked before the
    // first is sent.
    const KeyStroke missing[] = {{0x11, true}, {0xE9, true}}; // a code no key of this keyboard gives
    EXPECT_FALSE(input->SendKeys(missing));
    EXPECT_FALSE(input->KeyDown(0x11)) << "nothing of a refused sequence is sent";

    user->Key(XK_F2, true);
    user->Key(XK_F2, false);
    // Six events from before plus the press and release of F2 make eight.
    ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() == 8; }));
    EXPECT_FALSE(sink.seen.back().busy) << "the user's keys afterwards are the user's";
}

// The hint wins while it names a window, although the focus stays on the first window throughout.
// Setting it to 0 makes the answer fall back to the focus.
TEST_F(X11InputTest, TheForegroundWindowIsTheActiveHintElseTheFocus) {
    const unsigned long focused = user->MakeWindow(0, 0, 50, 50, true);
    user->Focus(focused);
    EXPECT_EQ(input->ForegroundWindow(), focused) << "no window manager: the input focus";
    const unsigned long active = user->MakeWindow(60, 0, 50, 50, true);
    user->SetActiveWindowHint(active);
    EXPECT_EQ(input->ForegroundWindow(), active);
    user->SetActiveWindowHint(0);
    EXPECT_EQ(input->ForegroundWindow(), focused);
}

TEST_F(X11InputTest, TheWindowUnderTheCursorIsTheApplicationsWindowInsideItsFrame) {
    const unsigned long frame = user->MakeWindow(200, 200, 100, 100, false);
    // Placed relative to the frame, so it covers 205 to 294 on both axes. The pointer at 250, 250
    // is inside both windows, and the inner one must be the answer.
    const unsigned long client = user->MakeWindow(5, 5, 90, 90, true, frame);
    const unsigned long bare = user->MakeWindow(400, 200, 100, 100, false);
    user->MovePointer(250, 250);
    EXPECT_EQ(input->WindowUnderCursor(), client);
    user->MovePointer(450, 250);
    EXPECT_EQ(input->WindowUnderCursor(), bare) << "no marked window: the top-level one";
    // Outside both the frame and the bare window, so only the root window is there, which is
    // reported as 0.
    user->MovePointer(790, 590);
    EXPECT_EQ(input->WindowUnderCursor(), 0u) << "the bare desktop";
}

TEST_F(X11InputTest, EventsReadDuringAQueryAreNotLost) {
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    user->Key(XK_F9, true);
    user->Key(XK_F9, false);
    // A query's round trip reads the waiting events off the socket: the descriptor no longer
    // shows them, the backend must.
    ASSERT_TRUE(input->IdleMilliseconds().has_value());
    ASSERT_TRUE(input->HasUndeliveredEvents());
    // One Dispatch without a poll before it must deliver both events, as the socket has nothing
    // more to announce.
    input->Dispatch();
    EXPECT_EQ(KindsAndCodes(sink.seen),
              (std::vector<std::pair<Kind, int>>{{Kind::KeyDown, 0x78}, {Kind::KeyUp, 0x78}}));
}

// The same key code gets two meanings in turn, so a table of codes read once at the start would
// give the wrong answer for the second.
TEST_F(X11InputTest, AChangedKeyboardMappingIsFollowed) {
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    constexpr int kSpareKeyCode = 250;
    user->Remap(kSpareKeyCode, XK_F13);
    user->KeyCode(kSpareKeyCode, true);
    user->KeyCode(kSpareKeyCode, false);
    ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() >= 2; }));
    EXPECT_EQ(sink.seen[0].event.code, 0x7C) << "F13";
    user->Remap(kSpareKeyCode, XK_Control_R);
    user->KeyCode(kSpareKeyCode, true);
    // Two events came from the key as F13, so the third is its first press as Ctrl.
    ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() >= 3; }));
    EXPECT_EQ(sink.seen[2].event.code, 0x11);
    EXPECT_TRUE(input->KeyDown(0x11));
    user->KeyCode(kSpareKeyCode, false);
    // The release must also be read with the new mapping, or Ctrl would count as held from then
    // on.
    ASSERT_TRUE(DispatchUntil(*input, [&] { return !input->KeyDown(0x11); }));
}

// Each missing extension costs one log line when the backend is built, the idle counter's first.
// The calls that need them then fail through their return values, and the last count shows that
// they add no further lines.
TEST(X11InputWithoutExtensions, ASessionWithoutIdleCounterOrXTestSaysSoOnceAndGoesOn) {
    XvfbServer server({"-extension", "MIT-SCREEN-SAVER", "-extension", "XTEST"});
    ASSERT_FALSE(server.Display().empty());
    setenv("DISPLAY", server.Display().c_str(), 1);
    std::vector<std::string> log;
    X11InputPlatform input([&](const std::string& line) { log.push_back(line); });
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("MIT-SCREEN-SAVER"), std::string::npos);
    EXPECT_NE(log[1].find("XTEST"), std::string::npos);
    EXPECT_FALSE(input.CanReadIdleTime());
    EXPECT_FALSE(input.CanSimulateInput());
    EXPECT_FALSE(input.IdleMilliseconds().has_value());
    const KeyStroke f2[] = {{0x71, true}, {0x71, false}};
    EXPECT_FALSE(input.SendKeys(f2));
    EXPECT_FALSE(input.SendClick(1, 1, 1));
    RecordingSink sink(input);
    EXPECT_TRUE(input.StartRawInput(&sink)) << "hot keys do not need either";
    EXPECT_EQ(log.size(), 2u);
}

TEST(X11InputWithoutExtensions, AServerWithoutGenericEventsHasNoRawInput) {
    // XInput 2 events travel as generic events; without them there is no raw input.
    XvfbServer server({"-extension", "Generic Event Extension"});
    ASSERT_FALSE(server.Display().empty());
    setenv("DISPLAY", server.Display().c_str(), 1);
    std::vector<std::string> log;
    X11InputPlatform input([&](const std::string& line) { log.push_back(line); });
    RecordingSink sink(input);
    EXPECT_FALSE(input.CanWatchInput());
    EXPECT_FALSE(input.StartRawInput(&sink));
    EXPECT_EQ(input.EventDescriptor(), -1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("XInput 2"), std::string::npos);
    // Idle time does not depend on raw input, so losing one must not take the other away.
    EXPECT_TRUE(input.IdleMilliseconds().has_value()) << "the automatic lock still works";
}

// Each call must still return, with the value that stands for nothing: false, -1, 0 or no value.
// The final count shows that none of them logs again.
TEST(X11InputWithoutDisplay, NoDisplayIsOneLineAndNothingElse) {
    setenv("DISPLAY", "", 1);
    std::vector<std::string> log;
    X11InputPlatform input([&](const std::string& line) { log.push_back(line); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("no X display"), std::string::npos);
    RecordingSink sink(input);
    EXPECT_FALSE(input.CanWatchInput() || input.CanReadIdleTime() || input.CanSimulateInput());
    EXPECT_FALSE(input.StartRawInput(&sink));
    EXPECT_EQ(input.EventDescriptor(), -1);
    input.Dispatch();
    EXPECT_FALSE(input.HasUndeliveredEvents());
    EXPECT_EQ(input.ForegroundWindow(), 0u);
    EXPECT_EQ(input.WindowUnderCursor(), 0u);
    EXPECT_FALSE(input.IdleMilliseconds().has_value());
    const KeyStroke f2[] = {{0x71, true}};
    EXPECT_FALSE(input.SendKeys(f2));
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(X11InputTest, AGrabbedCombinationReachesVelkinAndNotTheProgramInFront) {
    FrontProgram front(s_server->Display());
    ASSERT_TRUE(front.Ready());
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    const KeyGrab ctrlF7{0x11, 0, 0x76};
    // GrabKeys returns the combinations it could not get, so an empty result means that all were
    // taken.
    EXPECT_TRUE(input->GrabKeys(std::vector<KeyGrab>{ctrlF7}).empty()) << "nobody else holds it";

    // Ctrl+F7 and then F9, which nobody took, as a mark that the presses before it are in;
    // once more with Caps Lock on, whose lock bit a grab must allow for.
    const auto typeAndMark = [&](bool watched) {
        // Both records start empty, so the six events are the presses and releases of Ctrl, F7 and
        // F9. The server delivers in order: once the front program has F9, a missing F7 was
        // withheld and is not merely late.
        sink.seen.clear();
        front.pressed.clear();
        user->Key(XK_Control_L, true);
        user->Key(XK_F7, true);
        user->Key(XK_F7, false);
        user->Key(XK_Control_L, false);
        user->Key(XK_F9, true);
        user->Key(XK_F9, false);
        // After watching has stopped the sink gets nothing, and waiting for it would only run out
        // the five seconds.
        if (watched)
            ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() >= 6; }));
        ASSERT_TRUE(front.Until([&] { return front.Got(XK_F9); }));
    };
    for (const bool capsLock : {false, true}) {
        if (capsLock) {
            sink.seen.clear();
            user->Key(XK_Caps_Lock, true);
            user->Key(XK_Caps_Lock, false);
            // The two Caps Lock events are taken in here. Arriving later, they would land in the
            // cleared record and shift the indices checked below.
            ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() >= 2; }));
        }
        typeAndMark(true);
        ASSERT_GE(sink.seen.size(), 2u);
        EXPECT_EQ(sink.seen[1].event.kind, Kind::KeyDown);
        EXPECT_EQ(sink.seen[1].event.code, 0x76) << "Velkin sees F7 while it holds the grab";
        EXPECT_EQ(sink.seen[2].event.kind, Kind::KeyUp) << "and its release, which ends the grab";
        EXPECT_EQ(sink.seen[2].event.code, 0x76);
        EXPECT_FALSE(input->KeyDown(0x76));
        EXPECT_TRUE(sink.seen[1].ctrlDown);
        // Ctrl alone is not the grabbed combination, so its press still goes to the program in
        // front.
        EXPECT_TRUE(front.Got(XK_Control_L));
        EXPECT_FALSE(front.Got(XK_F7)) << "the program in front never gets Ctrl+F7, Caps Lock " << capsLock;
    }
    user->Key(XK_Caps_Lock, true); // the server is shared by the suite: Caps Lock off again
    user->Key(XK_Caps_Lock, false);

    // F7 without Ctrl is not the combination; and once nobody watches, Ctrl+F7 is the
    // program's again.
    front.pressed.clear();
    user->Key(XK_F7, true);
    user->Key(XK_F7, false);
    EXPECT_TRUE(front.Until([&] { return front.Got(XK_F7); }));
    // Passing no sink ends the watching and must release the grabs as well, which the next round
    // checks by typing Ctrl+F7 again.
    input->StartRawInput(nullptr);
    typeAndMark(false);
    EXPECT_TRUE(front.Got(XK_F7)) << "the grab is given back";
}

// While a grabbed key is held, the server sends keyboard events to the client with the grab
// instead of the focused window. SendKeys must get its own keys past that.
TEST_F(X11InputTest, KeysSentWhileTheHotKeyIsStillDownReachTheProgramInFront) {
    FrontProgram front(s_server->Display());
    ASSERT_TRUE(front.Ready());
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    ASSERT_TRUE(input->GrabKeys(std::vector<KeyGrab>{{0x11, 0, '2'}}).empty());
    // Ctrl+2 pressed and held: the grab is active as an action starts and pastes.
    user->Key(XK_Control_L, true);
    user->Key(XK_2, true);
    // Makes sure the backend has seen the hot key go down before it sends anything, as it would
    // have when an action starts.
    ASSERT_TRUE(DispatchUntil(*input, [&] { return input->KeyDown('2'); }));
    const KeyStroke stroke[] = {{'A', true}, {'A', false}};
    ASSERT_TRUE(input->SendKeys(stroke));
    EXPECT_TRUE(front.Until([&] { return front.Got(XK_a); })) << "the program's own key went to the front";
    user->Key(XK_2, false);
    user->Key(XK_Control_L, false);
    // Ctrl is released last, so once it counts as up the earlier release of 2 has been handled
    // too.
    ASSERT_TRUE(DispatchUntil(*input, [&] { return !input->KeyDown(0x11); }));
    EXPECT_FALSE(front.Got(XK_2));
}

TEST_F(X11InputTest, ACombinationAnotherProgramHoldsIsReportedAndTheRestTaken) {
    FrontProgram other(s_server->Display());
    ASSERT_TRUE(other.Ready());
    // Has to happen before GrabKeys below, since the server refuses a combination that another
    // client already holds.
    other.Grab(XK_F8);
    RecordingSink sink(*input);
    ASSERT_TRUE(input->StartRawInput(&sink));
    const std::vector<KeyGrab> wanted{{0, 0, 0x77}, {0, 0, 0x71}}; // F8, F2
    // Only the refused F8 comes back; F2, listed after it, must still be taken.
    EXPECT_EQ(input->GrabKeys(wanted), (std::vector<KeyGrab>{{0, 0, 0x77}}));
    EXPECT_TRUE(log.empty()) << "a refusal is reported, not an error";

    // F2 is taken: the other program, focused, does not get it; F8 still goes to the client
    // that holds it, and Velkin sees both.
    other.pressed.clear();
    user->Key(XK_F2, true);
    user->Key(XK_F2, false);
    user->Key(XK_F8, true);
    user->Key(XK_F8, false);
    ASSERT_TRUE(DispatchUntil(*input, [&] { return sink.seen.size() >= 4; }));
    // F8 is typed after F2, so its arrival proves that an F2 meant for this program would already
    // be in the list.
    ASSERT_TRUE(other.Until([&] { return other.Got(XK_F8); }));
    EXPECT_FALSE(other.Got(XK_F2));
    // Raw events do not depend on who holds a grab, so F8 is seen here although the other program
    // has it.
    EXPECT_EQ(KindsAndCodes(sink.seen), (std::vector<std::pair<Kind, int>>{
                                            {Kind::KeyDown, 0x71}, {Kind::KeyUp, 0x71}, {Kind::KeyDown, 0x77}, {Kind::KeyUp, 0x77}}));
}

} // namespace
} // namespace velkin
