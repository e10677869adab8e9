// Which accessible frame of a program is the window's, and when that is certain.

#include "platform/linux/AtSpiFrameChoice.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

constexpr ScreenArea kLeft{10, 10, 1050, 780};
constexpr ScreenArea kRight{200, 40, 1050, 780};
constexpr ScreenArea kPopup{113, 35, 880, 88}; // an address bar's suggestions, a frame of its own

WindowPlacement Unframed(ScreenArea area) {
    return {area, area, area};
}

TEST(ChooseFrame, CertainOnlyWhenPlaceAndActivityPickOneFrame) {
    const std::string title = "Sign in - Chromium";
    const FrameFacts popup{"", false, kPopup};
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
        {"no frames", {title, Unframed(kLeft), true}, {}, {-1, false}},
        {"neither place, title nor activity", {title, Unframed(kLeft), true}, {popup, popup}, {-1, false}},
    };
    for (const auto& c : cases) {
        const FrameChoice choice = ChooseFrame(c.window, c.frames);
        EXPECT_EQ(choice.index, c.choice.index) << c.what;
        EXPECT_EQ(choice.certain, c.choice.certain) << c.what;
    }
}

} // namespace
} // namespace velkin
