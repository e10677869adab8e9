// The hot key detector against scripted desktop input: each case is a user's key and button
// events and the WM_VK_HOTKEY posts they must give, nothing more.

#include "capture/HotKeyDetector.h"
#include "capture/KeyCaptureTarget.h"
#include "config/AppSettings.h"
#include "platform/InputBusy.h"
#include "tests/support/HotKeyTestScript.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velkin {
namespace {

using testing::HotKeyPost;
using testing::Play;
using testing::RecordingHost;

constexpr std::uint64_t kBrowser = 0x4200007; // the foreground window of every case
// In decimal this is 71303169, the value that the fg: step in the Defaults cases writes out, so
// the two must change together.
constexpr std::uint64_t kOther = 0x4400001;

// The posts are compared as a whole list, so their order and number count as well as their
// contents.
struct DetectorCase {
    const char* name;
    std::function<void(AppSettings&)> settings; // changes to the defaults, or nothing
    bool locked;
    // Steps are separated by blanks: +Key presses, -Key releases and a bare key does both. M+ and
    // M- work the middle button, wait: passes milliseconds, and fg: and under: change the
    // foreground window and the one under the cursor.
    const char* script;
    std::vector<HotKeyPost> expected;
};

void PrintTo(const DetectorCase& c, std::ostream* out) {
    *out << c.name;
}

class HotKeyDetectorCases : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(HotKeyDetectorCases, PostsExactlyTheExpectedActions) {
    const DetectorCase& c = GetParam();
    // The settings are shared by the whole program, so the changes of the case before would
    // otherwise still apply here.
    ResetSettings();
    if (c.settings)
        c.settings(Settings());
    FakeInputPlatform input;
    RecordingHost host;
    host.locked = c.locked;
    HotKeyDetector detector(input, host);
    // Events reach the detector from here on. A failed start ends the case, since an empty list of
    // posts would satisfy the cases that expect nothing.
    ASSERT_TRUE(input.StartRawInput(&detector));
    input.SetForegroundWindow(kBrowser);
    input.SetWindowUnderCursor(kBrowser);
    Play(input, c.script);
    EXPECT_EQ(host.posts, c.expected) << c.script;
}

// With the defaults this puts Alt on both prefixes, so Alt + 1 fits opening link 1 and pasting
// note 1 at once.
void SameOpenAndPastePrefix(AppSettings& s) {
    s.hotKeys[kPasteNotePrefix] = s.hotKeys[kOpenLinkPrefix];
}
void NoOpenPrefix(AppSettings& s) {
    s.hotKeys[kOpenLinkPrefix] = HotKey{};
}
void NoPrefixes(AppSettings& s) {
    s.hotKeys[kOpenLinkPrefix] = HotKey{};
    s.hotKeys[kPasteNotePrefix] = HotKey{};
}
// 0x75 is F6, which the open panel slot holds by default, so one key now fits slots 0 and 6.
void GrabLinkOnF6(AppSettings& s) {
    s.hotKeys[kGrabLink] = HotKey{0, 0, 0x75, 0};
}
// Ctrl + Shift opens while plain Ctrl still pastes. Extra function keys do not stop a match, so
// Ctrl + Shift + 5 fits both prefixes and the order of the checks decides.
void OpenPrefixCtrlShift(AppSettings& s) {
    s.hotKeys[kOpenLinkPrefix] = HotKey{0x11, 0x10, 0, 0};
}
void GrabNoteSlotElsewhere(AppSettings& s) {
    s.hotKeys[kGrabNote] = HotKey{0x12, 0, 'G', 0};
}
// This replaces the default F7, which is why the F7 at the end of the script must post nothing.
void LockOnCtrlL(AppSettings& s) {
    s.hotKeys[kLock] = HotKey{0x11, 0, 'L', 0};
}
void EverySlotUnset(AppSettings& s) {
    for (HotKey& h : s.hotKeys)
        h = HotKey{};
}

// A post is the action, the digit's number and the window. Actions without a digit carry 0 for it,
// and opening the panel and locking carry window 0 too.
const HotKeyPost GrabLink{kActionGrabLink, 0, kBrowser};
const HotKeyPost GrabNote{kActionGrabNote, 0, kBrowser};
const HotKeyPost OpenPanel{kActionOpenPanel, 0, 0};
const HotKeyPost LockPost{kActionLock, 0, 0};
HotKeyPost OpenLink(int key) {
    return {kActionOpenLinkByKey, key, kBrowser};
}
HotKeyPost PasteNote(int key) {
    return {kActionPasteNoteByKey, key, kBrowser};
}
const HotKeyPost ClickGrab{kActionGrabLinkByClick, 0, kBrowser};

// The note grab acts on the release of C, and Ctrl and LWin must both still be down then; the
// other keys act on the press. The middle button needs more than 1500 ms between press and
// release, so 1501 grabs and 1500 does not. A release that comes too early leaves the press time
// standing: after 1000 ms nothing happens, and a second release 1000 ms later counts 2000 and
// grabs. A grab clears it, so the next release finds no press.
INSTANTIATE_TEST_SUITE_P(
    Defaults, HotKeyDetectorCases,
    ::testing::Values(
        DetectorCase{"F2 grabs the link", nullptr, false, "F2", {GrabLink}},
        DetectorCase{
            "Ctrl+F2 grabs too: other function keys held do not matter", nullptr, false, "+Ctrl F2 -Ctrl", {GrabLink}},
        DetectorCase{"the single slots in their order",
                     nullptr,
                     false,
                     "F6 F7 F8 F9",
                     {OpenPanel, LockPost, {kActionPasteLogin, 0, kBrowser}, {kActionPastePassword, 0, kBrowser}}},
        DetectorCase{"F2 held: every repeated press posts", nullptr, false, "+F2 +F2 -F2", {GrabLink, GrabLink}},
        DetectorCase{
            "key releases post nothing but the note grab", nullptr, false, "+F2 fg:1 -F2 +Alt -Alt", {GrabLink}},
        DetectorCase{"Alt+3 opens link 3", nullptr, false, "+Alt 3 -Alt", {OpenLink(3)}},
        DetectorCase{"Alt+0 opens link 10", nullptr, false, "+Alt 0 -Alt", {OpenLink(10)}},
        DetectorCase{"Ctrl+0 pastes note 10", nullptr, false, "+Ctrl 0 -Ctrl", {PasteNote(10)}},
        DetectorCase{"Ctrl+9 pastes note 9", nullptr, false, "+Ctrl 9 -Ctrl", {PasteNote(9)}},
        DetectorCase{"number pad digits are not shortcut keys", nullptr, false, "+Alt Num3 -Alt +Ctrl Num0 -Ctrl", {}},
        DetectorCase{"a digit alone is nothing", nullptr, false, "1 2 3", {}},
        DetectorCase{"the prefix itself is nothing", nullptr, false, "+Alt -Alt +Ctrl -Ctrl", {}},
        DetectorCase{"Ctrl+LWin+C grabs the note once, when C is released",
                     nullptr,
                     false,
                     "+Ctrl +LWin +C -C -LWin -Ctrl",
                     {GrabNote}},
        DetectorCase{"releasing Ctrl before C grabs nothing", nullptr, false, "+Ctrl +LWin +C -Ctrl -C -LWin", {}},
        DetectorCase{"releasing LWin before C grabs nothing", nullptr, false, "+Ctrl +LWin +C -LWin -C -Ctrl", {}},
        DetectorCase{"C released with Ctrl alone is a copy, not a grab", nullptr, false, "+Ctrl C -Ctrl", {}},
        DetectorCase{"locked: only open and lock act",
                     nullptr,
                     true,
                     "F2 F8 F9 +Alt 3 -Alt +Ctrl 0 -Ctrl +Ctrl +LWin C -LWin -Ctrl F6 F7",
                     {OpenPanel, LockPost}},
        DetectorCase{"locked: a long middle click grabs nothing", nullptr, true, "M+ wait:1600 M-", {}},
        DetectorCase{
            "middle button held 1.6 s over one window grabs the link", nullptr, false, "M+ wait:1600 M-", {ClickGrab}},
        DetectorCase{"held 1.4 s it grabs nothing", nullptr, false, "M+ wait:1400 M-", {}},
        DetectorCase{"held exactly 1.5 s it grabs nothing; 1501 ms it does",
                     nullptr,
                     false,
                     "M+ wait:1500 M- M+ wait:1501 M-",
                     {ClickGrab}},
        DetectorCase{
            "released over another window it grabs nothing", nullptr, false, "under:7 M+ under:8 wait:2000 M-", {}},
        DetectorCase{"a short release keeps the press: a later release still counts from it",
                     nullptr,
                     false,
                     "M+ wait:1000 M- wait:1000 M-",
                     {ClickGrab}},
        DetectorCase{"a grab forgets the press", nullptr, false, "M+ wait:1600 M- wait:1600 M-", {ClickGrab}},
        DetectorCase{"the foreground window is the one at the key press",
                     nullptr,
                     false,
                     "F2 fg:71303169 F2",
                     {GrabLink, {kActionGrabLink, 0, kOther}}},
        DetectorCase{"a key without a code is ignored", nullptr, false, "0xFF", {}}));

// Slots are tried in a fixed order and the first match wins, so one key press gives one post. In
// the Ctrl + Shift case the first 5 fits both prefixes and opens link 5; once Shift is released
// the open prefix no longer fits, and the second 5 pastes note 5.
INSTANTIATE_TEST_SUITE_P(
    ChangedSlots, HotKeyDetectorCases,
    ::testing::Values(DetectorCase{"equal prefixes: opening the link wins for every digit",
                                   SameOpenAndPastePrefix,
                                   false,
                                   "+Alt 1 5 0 -Alt",
                                   {OpenLink(1), OpenLink(5), OpenLink(10)}},
                      DetectorCase{"slot 0 is tried before slot 6", GrabLinkOnF6, false, "F6", {GrabLink}},
                      DetectorCase{"for each digit the open prefix is tried before the paste prefix",
                                   OpenPrefixCtrlShift,
                                   false,
                                   "+Ctrl +Shift 5 -Shift 5 -Ctrl",
                                   {OpenLink(5), PasteNote(5)}},
                      DetectorCase{"grab note ignores what its slot holds",
                                   GrabNoteSlotElsewhere,
                                   false,
                                   "+Alt G -Alt +Ctrl +LWin C -LWin -Ctrl",
                                   {GrabNote}},
                      DetectorCase{
                          "a combination with a normal key", LockOnCtrlL, false, "L +Ctrl L -Ctrl F7", {LockPost}},
                      DetectorCase{"a cleared prefix turns its digits off",
                                   NoOpenPrefix,
                                   false,
                                   "3 +Alt 3 -Alt +Ctrl 3 -Ctrl",
                                   {PasteNote(3)}},
                      DetectorCase{"no prefixes: digits are only digits", NoPrefixes, false, "0 1 2 3 4 5 6 7 8 9", {}},
                      DetectorCase{"every slot unset: only the note grab is left",
                                   EverySlotUnset,
                                   false,
                                   "F2 F6 F7 +Ctrl +LWin C -LWin -Ctrl",
                                   {GrabNote}}));

class HotKeyDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ASSERT_TRUE(input.StartRawInput(&detector));
        input.SetForegroundWindow(kBrowser);
    }
    // The capture target is a program-wide pointer and the tests point it at objects on their own
    // stack, so it must not outlast the test.
    void TearDown() override { SetKeyCaptureTarget(nullptr); }

    FakeInputPlatform input;
    RecordingHost host;
    // Takes references to input and host, so it must stay declared after them.
    HotKeyDetector detector{input, host};
};

// A hot key edit that has the focus: what it is handed.
struct CaptureRecorder : KeyCaptureTarget {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> keys; // virtual key, function keys down
    void PostKeyCapture(std::uint8_t virtualKey, FunctionKeySet down) override {
        keys.emplace_back(virtualKey, down.Bits());
    }
};

// Even the combinations that would post, F2, F7 and Ctrl + LWin + C, must go to the edit instead.
// Releases are not handed over, and neither is 0xFF, the key without a code.
TEST_F(HotKeyDetectorTest, WhileAComboIsCapturedEveryPressGoesToTheEditAndNoHotKeyActs) {
    CaptureRecorder edit;
    SetKeyCaptureTarget(&edit);
    Play(input, "F2 +Ctrl +Alt K -Alt -Ctrl +Ctrl +LWin C -LWin -Ctrl F7 0xFF");
    EXPECT_TRUE(host.posts.empty());
    const std::uint8_t ctrl = FunctionKeySet::Of({vk::kCtrl}).Bits();
    const std::uint8_t ctrlAlt = FunctionKeySet::Of({vk::kCtrl, vk::kAlt}).Bits();
    const std::uint8_t ctrlLWin = FunctionKeySet::Of({vk::kCtrl, vk::kLWin}).Bits();
    // Each set already includes the function key just pressed: Alt arrives with Ctrl and Alt down.
    // The second Ctrl comes with Ctrl alone, so the releases in between were followed although the
    // edit was not told of them.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> expected{{0x71, 0},       {0x11, ctrl}, {0x12, ctrlAlt},
                                                                      {'K', ctrlAlt},  {0x11, ctrl}, {0x5B, ctrlLWin},
                                                                      {'C', ctrlLWin}, {0x76, 0}};
    EXPECT_EQ(edit.keys, expected);

    ClearKeyCaptureTarget(&edit);
    Play(input, "F2");
    EXPECT_EQ(host.posts, std::vector<HotKeyPost>{GrabLink});
}

TEST_F(HotKeyDetectorTest, ClearingAnotherTargetLeavesTheCurrentOne) {
    CaptureRecorder first, second;
    SetKeyCaptureTarget(&first);
    SetKeyCaptureTarget(&second);  // focus moved from one edit to the next
    // Clearing takes effect only if the given target is still the current one. Otherwise this late
    // call would cut off the second edit and F2 would post a link grab.
    ClearKeyCaptureTarget(&first); // the first edit's focus-out arrives late
    Play(input, "F2");
    EXPECT_TRUE(host.posts.empty());
    EXPECT_EQ(second.keys.size(), 1u);
}

TEST_F(HotKeyDetectorTest, TheProgramsOwnSimulatedInputIsIgnoredButKeepsTheKeyState) {
    const KeyStroke paste[] = {{vk::kCtrl, true}, {'V', true}, {'V', false}, {vk::kCtrl, false}};
    ASSERT_TRUE(input.SendKeys(paste));
    // Ctrl is left pressed here so that the last step can tell whether simulated keys still update
    // the key state.
    const KeyStroke f2[] = {{vk::kF2, true}, {vk::kF2, false}, {vk::kCtrl, true}};
    ASSERT_TRUE(input.SendKeys(f2));
    ASSERT_TRUE(input.SendClick(10, 10, kMiddleButton));
    EXPECT_TRUE(host.posts.empty());
    for (const auto& sent : input.SimulatedInput())
        EXPECT_TRUE(sent.busy);
    // Ctrl stayed down after the second sequence: the user's 0 now pastes note 10.
    Play(input, "0");
    EXPECT_EQ(host.posts, std::vector<HotKeyPost>{PasteNote(10)});
}

TEST_F(HotKeyDetectorTest, InputWhileBusyIsIgnored) {
    {
        // The scope ends before the second F2. Its script holds the middle button longer than a
        // click grab needs, and it releases what it presses, so the later F2 starts with no key
        // held.
        InputBusyScope busy;
        Play(input, "F2 +Ctrl +LWin C -LWin -Ctrl M+ wait:2000 M-");
    }
    EXPECT_TRUE(host.posts.empty());
    Play(input, "F2");
    EXPECT_EQ(host.posts, std::vector<HotKeyPost>{GrabLink});
}

TEST_F(HotKeyDetectorTest, SlotsAreReadAtEveryKeyPress) {
    Play(input, "F4");
    // 0x73 is F4. The detector was built before this change, so it has to read the slot afresh:
    // the first F4 does nothing, then F2 no longer grabs and F4 does, which leaves one post.
    Settings().hotKeys[kGrabLink] = HotKey{0, 0, 0x73, 0};
    Play(input, "F2 F4");
    EXPECT_EQ(host.posts, std::vector<HotKeyPost>{GrabLink});
}

TEST_F(HotKeyDetectorTest, TheForegroundWindowIsAskedOnlyForActionsThatCarryIt) {
    Play(input, "A B C F6 F7 +Shift -Shift");
    // F6 and F7 do post, but with window 0, so they need no query. The counter runs on, and the 1
    // below is F2's alone.
    EXPECT_EQ(input.ForegroundQueries(), 0);
    Play(input, "F2");
    EXPECT_EQ(input.ForegroundQueries(), 1);
}

} // namespace
} // namespace velkin
