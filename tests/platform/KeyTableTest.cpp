// The X key symbol to virtual-key table, the key code map built from a keyboard mapping, and
// the keys-down state followed from events.

#include "platform/KeyDownState.h"
#include "platform/RawInputEvent.h"
#include "platform/linux/KeySymToVirtualKey.h"
#include "platform/linux/X11KeyCodeMap.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <vector>

namespace velkin {
namespace {

constexpr unsigned long kNoSymbol = 0; // Xlib's NoSymbol, without Xlib

struct SymCase {
    unsigned long keySym;
    std::uint8_t virtualKey;
};

class KeySymCases : public ::testing::TestWithParam<SymCase> {};

TEST_P(KeySymCases, MapToTheWindowsCode) {
    EXPECT_EQ(KeySymToVirtualKey(GetParam().keySym), GetParam().virtualKey) << std::hex << GetParam().keySym;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeySymCases,
    ::testing::Values(SymCase{XK_a, 'A'}, SymCase{XK_Z, 'Z'}, SymCase{XK_0, '0'}, SymCase{XK_9, '9'},
                      SymCase{XK_F1, 0x70}, SymCase{XK_F2, 0x71}, SymCase{XK_F24, 0x87}, SymCase{XK_KP_0, 0x60},
                      SymCase{XK_KP_9, 0x69}, SymCase{XK_KP_End, 0x61}, SymCase{XK_KP_Begin, 0x65},
                      SymCase{XK_KP_Multiply, 0x6A}, SymCase{XK_KP_Divide, 0x6F}, SymCase{XK_KP_Delete, 0x6E},
                      SymCase{XK_Control_L, 0x11}, SymCase{XK_Control_R, 0x11}, SymCase{XK_Shift_L, 0x10},
                      SymCase{XK_Shift_R, 0x10}, SymCase{XK_Alt_L, 0x12}, SymCase{XK_Alt_R, 0x12},
                      SymCase{XK_ISO_Level3_Shift, 0x12}, SymCase{XK_Super_L, 0x5B}, SymCase{XK_Super_R, 0x5C},
                      SymCase{XK_Menu, 0x5D}, SymCase{XK_BackSpace, 0x08}, SymCase{XK_Tab, 0x09},
                      SymCase{XK_ISO_Left_Tab, 0x09}, SymCase{XK_Return, 0x0D}, SymCase{XK_Pause, 0x13},
                      SymCase{XK_Caps_Lock, 0x14}, SymCase{XK_Escape, 0x1B}, SymCase{XK_space, 0x20},
                      SymCase{XK_Prior, 0x21}, SymCase{XK_Down, 0x28}, SymCase{XK_Print, 0x2C},
                      SymCase{XK_Insert, 0x2D}, SymCase{XK_Delete, 0x2E}, SymCase{XK_Num_Lock, 0x90},
                      SymCase{XK_Scroll_Lock, 0x91}, SymCase{XK_semicolon, 0xBA}, SymCase{XK_grave, 0xC0},
                      SymCase{XK_bracketleft, 0xDB}, SymCase{XK_apostrophe, 0xDE}, SymCase{XK_less, 0xE2},
                      SymCase{XF86XK_AudioMute, 0xAD}, SymCase{XF86XK_Sleep, 0x5F},
                      // Symbols Windows has no code for.
                      SymCase{XK_eacute, kNoVirtualKey}, SymCase{XK_dead_acute, kNoVirtualKey},
                      SymCase{kNoSymbol, kNoVirtualKey}, SymCase{0x1008FFFFul, kNoVirtualKey}));

TEST(KeyLevels, LettersAndDigitsWinOverTheFirstLevelSymbol) {
    // French layout: the top row gives symbols first, digits with Shift; A sits where Q is.
    EXPECT_EQ(KeyLevelsToVirtualKey(XK_ampersand, XK_1), '1');
    EXPECT_EQ(KeyLevelsToVirtualKey(XK_eacute, XK_2), '2');
    EXPECT_EQ(KeyLevelsToVirtualKey(XK_a, XK_A), 'A');
    // The keypad without Num Lock is still the keypad digit.
    EXPECT_EQ(KeyLevelsToVirtualKey(XK_KP_Home, XK_KP_7), 0x67);
    // Otherwise the first level decides, and the second helps where the first has no code.
    EXPECT_EQ(KeyLevelsToVirtualKey(XK_comma, XK_less), 0xBC);
    EXPECT_EQ(KeyLevelsToVirtualKey(XK_dead_circumflex, XK_bracketleft), 0xDB);
    EXPECT_EQ(KeyLevelsToVirtualKey(kNoSymbol, kNoSymbol), kNoVirtualKey);
}

TEST(KeyCodeMap, MapsBothWaysAndPrefersTheFirstKeyOfACode) {
    // Key codes 37 to 40, two symbols each, as a keyboard mapping lists them.
    const std::vector<unsigned long> symbols{XK_Control_L, kNoSymbol, XK_a,      XK_A,
                                             XK_Control_R, kNoSymbol, XK_eacute, XK_Eacute};
    X11KeyCodeMap map;
    map.Build(symbols.data(), 37, 4, 2);
    EXPECT_EQ(map.VirtualKey(37), 0x11);
    EXPECT_EQ(map.VirtualKey(38), 'A');
    EXPECT_EQ(map.VirtualKey(39), 0x11);
    EXPECT_EQ(map.VirtualKey(40), kNoVirtualKey);
    EXPECT_EQ(map.VirtualKey(9), kNoVirtualKey); // not in the mapping
    EXPECT_EQ(map.KeyCode(0x11), 37);
    EXPECT_EQ(map.KeyCode('A'), 38);
    EXPECT_EQ(map.KeyCode('B'), 0);
}

TEST(KeyDownState, BothKeysOfAPairMustBeUpAndRepeatsAndStrayReleasesChangeNothing) {
    KeyDownState keys;
    keys.Press(37, 0x11);
    keys.Press(105, 0x11);
    keys.Press(37, 0x11); // a repeat
    keys.Release(37);
    EXPECT_TRUE(keys.Down(0x11));
    keys.Release(105);
    EXPECT_FALSE(keys.Down(0x11));
    keys.Release(105); // released twice
    keys.Press(38, 'A');
    EXPECT_FALSE(keys.Down(0x11));
    EXPECT_TRUE(keys.Down('A'));
    keys.Clear();
    EXPECT_FALSE(keys.Down('A'));
}

} // namespace
} // namespace velkin
