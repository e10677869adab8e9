// Which accessible frame of a program is the window's, and when that is certain.

#include "platform/linux/AtSpiFrameChoice.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

// kLeft and kRight have the same width and height and differ only in position, so cases that tell
// them apart depend on place and not on size.
constexpr ScreenArea kLeft{10, 10, 1050, 780};
constexpr ScreenArea kRight{200, 40, 1050, 780};
// Lies wholly inside kLeft, from 113 to 993 across and 35 to 123 down, so overlapping the window
// must not be enough to count as being in its place.
constexpr ScreenArea kPopup{113, 35, 880, 88}; // an address bar's suggestions, a frame of its own
// A Wayland window's own area, and what its program reports with the shadow it draws around it.
constexpr ScreenArea kOwn{0, 0, 1276, 773};
// Same origin as kOwn but 20 wider and 20 taller (1296 against 1276, 793 against 773), well beyond
// the one pixel that the rounding case lets pass.
constexpr ScreenArea kOwnShadowed{0, 0, 1296, 793};

// Gives all three areas the same value, for a window with neither a border nor a shadow. The
// border case puts kLeft only in the second area and the shadow case only in the third, and both
// expect a certain match, so a frame may match through either one.
WindowPlacement Unframed(ScreenArea area) {
    return {area, area, area};
}

// Each row gives the window, the frames and the expected index into those frames, with -1 for
// none. Place narrows the frames first, then activity. With two frames at kLeft and the window in
// front, place leaves 0 and 1, and activity picks 1 with certainty. With two inactive frames there
// and the window behind, activity only rules out frame 2; the title then picks 1, which stays a
// guess. The fourth window value is given only in the Wayland rows, where it is false and a
// matching place proves nothing.
TEST(ChooseFrame, CertainOnlyWhenPlaceAndActivityPickOneFrame) {
    const std::string title = "Sign in - Chromium";
    const FrameFacts popup{"", false, kPopup};
    const FrameFacts popupAtOrigin{"", false, ScreenArea{109, 35, 946, 88}};
    const struct {
        const char* what;
        WindowFacts window;
        std::vector<FrameFacts> frames;
        FrameChoice choice;
    } cases[] = {
        {"look-alike in front, its own place",
         {title, Unframed(kRight), true},
         {{title, false, kLeft}, popup, {title, true, kRight}},
         {2, true}},
        {"look-alike behind, its own place",
         {title, Unframed(kLeft), false},
         {{title, false, kLeft}, popup, {title, true, kRight}},
         {0, true}},
        {"same place, the window in front",
         {title, Unframed(kLeft), true},
         {{title, false, kLeft}, {title, true, kLeft}},
         {1, true}},
        {"same place, the window behind the one in front",
         {title, Unframed(kLeft), false},
         {{title, true, kLeft}, {title, false, kLeft}},
         {1, true}},
        {"same place, two behind: a guess by title",
         {title, Unframed(kLeft), false},
         {{"Other - Chromium", false, kLeft}, {title, false, kLeft}, {title, true, kLeft}},
         {1, false}},
        {"active on the desktop, not yet in the program: a guess",
         {title, Unframed(kLeft), true},
         {{title, false, kRight}, {title, false, kLeft}},
         {1, false}},
        {"the window's place unknown: a guess",
         {title, std::nullopt, true},
         {{"Other - Chromium", true, kLeft}, {title, false, kLeft}},
         {1, false}},
        {"the frames' places unknown: the active frame, a guess",
         {"Renamed meanwhile", Unframed(kLeft), true},
         {{title, false, std::nullopt}, {title, true, std::nullopt}},
         {1, false}},
        {"the window manager's border around the window",
         {title, WindowPlacement{{12, 40, 1046, 748}, kLeft, {12, 40, 1046, 748}}, true},
         {{title, true, kLeft}},
         {0, true}},
        {"the shadow the program draws around itself",
         {title, WindowPlacement{{0, 0, 1090, 820}, {0, 0, 1090, 820}, kLeft}, true},
         {{title, true, kLeft}, {title, false, kRight}},
         {0, true}},
        {"a pixel of rounding",
         {title, Unframed(kLeft), true},
         {{title, true, ScreenArea{11, 9, 1051, 780}}, popup},
         {0, true}},
        {"elsewhere on the screen, the only frame: a guess",
         {"", Unframed(kLeft), false},
         {{"Something", false, ScreenArea{30, 30, 1050, 780}}},
         {0, false}},
        // Wayland: every window and frame at 0,0 of its own surface; only activity can tell.
        {"own places, the look-alike in front",
         {title, Unframed(kOwn), true, false},
         {{title, false, kOwnShadowed}, popupAtOrigin, {title, true, kOwnShadowed}},
         {2, true}},
        {"own places, the window behind the look-alike: a guess",
         {title, Unframed(kOwn), false, false},
         {{title, false, kOwnShadowed}, {title, true, kOwnShadowed}},
         {0, false}},
        {"own places, active on the desktop, not yet in the program: a guess",
         {title, Unframed(kOwn), true, false},
         {{title, false, kOwnShadowed}, {title, false, kOwnShadowed}},
         {0, false}},
        {"own places, two frames still active: a guess",
         {title, Unframed(kOwn), true, false},
         {{title, true, kOwnShadowed}, {title, true, kOwnShadowed}},
         {0, false}},
        {"own places, the active frame titled otherwise: a guess",
         {title, Unframed(kOwn), true, false},
         {{title, false, kOwnShadowed}, {"Other - Chromium", true, kOwnShadowed}},
         {0, false}},
        {"own places that happen to match the frame: still by activity alone",
         {title, Unframed(kOwn), false, false},
         {{title, false, kOwn}, {title, true, kOwnShadowed}},
         {0, false}},
        {"no frames", {title, Unframed(kLeft), true}, {}, {-1, false}},
        {"neither place, title nor activity", {title, Unframed(kLeft), true}, {popup, popup}, {-1, false}},
    };
    // The rows share no state, so a new one can go anywhere in the table; its text is what
    // identifies it when it fails.
    for (const auto& c : cases) {
        const FrameChoice choice = ChooseFrame(c.window, c.frames);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the results of those
        // after it.
        EXPECT_EQ(choice.index, c.choice.index) << c.what;
        // Checked apart from the index, because a right frame wrongly called certain is also a
        // failure: several rows expect a usable index together with false.
        EXPECT_EQ(choice.certain, c.choice.certain) << c.what;
    }
}

} // namespace
} // namespace velkin
