#include "platform/linux/KeySymToVirtualKey.h"

#include "platform/RawInputEvent.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace velkin {
namespace {

struct SymCode {
    unsigned long keySym;
    std::uint8_t virtualKey;
};

// Symbols whose codes do not follow from a range.
constexpr SymCode kSingles[] = {
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_Clear, 0x0C},
    {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},
    {XK_Shift_L, 0x10},
    {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},
    {XK_Alt_R, 0x12},
    {XK_Meta_L, 0x12},
    {XK_Meta_R, 0x12},
    {XK_ISO_Level3_Shift, 0x12}, // AltGr
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_End, 0x23},
    {XK_Home, 0x24},
    {XK_Left, 0x25},
    {XK_Up, 0x26},
    {XK_Right, 0x27},
    {XK_Down, 0x28},
    {XK_Select, 0x29},
    {XK_Execute, 0x2B},
    {XK_Print, 0x2C}, // the PrtSc key
    {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_Help, 0x2F},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XF86XK_Sleep, 0x5F},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Delete, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XF86XK_Back, 0xA6},
    {XF86XK_Forward, 0xA7},
    {XF86XK_Reload, 0xA8},
    {XF86XK_Stop, 0xA9},
    {XF86XK_Search, 0xAA},
    {XF86XK_Favorites, 0xAB},
    {XF86XK_HomePage, 0xAC},
    {XF86XK_AudioMute, 0xAD},
    {XF86XK_AudioLowerVolume, 0xAE},
    {XF86XK_AudioRaiseVolume, 0xAF},
    {XF86XK_AudioNext, 0xB0},
    {XF86XK_AudioPrev, 0xB1},
    {XF86XK_AudioStop, 0xB2},
    {XF86XK_AudioPlay, 0xB3},
    {XF86XK_Mail, 0xB4},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_less, 0xE2}, // the extra key beside the left Shift of international keyboards
};

// Keypad keys without Num Lock carry the navigation symbol first; they are still the keypad
// digits, as on Windows with Num Lock on.
constexpr unsigned long kKeypadNavigation[10] = {XK_KP_Insert, XK_KP_End,   XK_KP_Down, XK_KP_Next, XK_KP_Left,
                                                 XK_KP_Begin,  XK_KP_Right, XK_KP_Home, XK_KP_Up,   XK_KP_Prior};

std::uint8_t LetterCode(unsigned long s) {
    if (s >= XK_a && s <= XK_z)
        return static_cast<std::uint8_t>('A' + (s - XK_a));
    if (s >= XK_A && s <= XK_Z)
        return static_cast<std::uint8_t>('A' + (s - XK_A));
    return 0;
}

std::uint8_t DigitCode(unsigned long s) {
    if (s >= XK_0 && s <= XK_9)
        return static_cast<std::uint8_t>('0' + (s - XK_0));
    if (s >= XK_KP_0 && s <= XK_KP_9)
        return static_cast<std::uint8_t>(0x60 + (s - XK_KP_0));
    for (int d = 0; d < 10; ++d) {
        if (kKeypadNavigation[d] == s)
            return static_cast<std::uint8_t>(0x60 + d);
    }
    return 0;
}

} // namespace

std::uint8_t KeySymToVirtualKey(unsigned long s) {
    if (const std::uint8_t letter = LetterCode(s))
        return letter;
    if (const std::uint8_t digit = DigitCode(s))
        return digit;
    if (s >= XK_F1 && s <= XK_F24)
        return static_cast<std::uint8_t>(0x70 + (s - XK_F1));
    for (const SymCode& entry : kSingles) {
        if (entry.keySym == s)
            return entry.virtualKey;
    }
    return kNoVirtualKey;
}

std::uint8_t KeyLevelsToVirtualKey(unsigned long level1, unsigned long level2) {
    for (const unsigned long s : {level1, level2}) {
        if (const std::uint8_t letter = LetterCode(s))
            return letter;
    }
    for (const unsigned long s : {level1, level2}) {
        if (const std::uint8_t digit = DigitCode(s))
            return digit;
    }
    const std::uint8_t first = KeySymToVirtualKey(level1);
    return first != kNoVirtualKey ? first : KeySymToVirtualKey(level2);
}

} // namespace velkin
