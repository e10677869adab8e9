/*
 * Turns stored key codes into the text shown for a hot key. KeyName tests code ranges that do not
 * overlap, then single codes, and falls back to hexadecimal; HotKeyName joins its results in the
 * order fn1, fn2, key. A name cannot be turned back into a code: "-" stands for both 0xBD and
 * 0x6D.
 */
#include "config/HotKey.h"

#include <cstdio>

namespace velkin {

std::string KeyName(std::uint8_t code) {
    static constexpr const char* kPunctuation[] = {";", "=", ",", "-", ".", "/", "~"}; // 0xBA..0xC0
    static constexpr const char* kBrackets[] = {"[", "\\", "]", "'"};                  // 0xDB..0xDE
    static constexpr const char* kNavigation[] = {"Space", "PageUp", "PageDown", "End",    "Home",  "Left",
                                                  "Up",    "Right",  "Down",     "Select", "Print", "Execute",
                                                  "PrtSc", "Insert", "Delete",   "Help"}; // 0x20..0x2F
    static constexpr const char* kNumPadSigns[] = {"*", "+", "Separator", "-", ".", "/"}; // 0x6A..0x6F

    char buffer[16];
    if (code == 0)
        return {};
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return std::string(1, static_cast<char>(code));
    // The digit is the distance from 0x60, so 0x63 gives "Num 3".
    if (code >= 0x60 && code <= 0x69) {
        std::snprintf(buffer, sizeof buffer, "Num %d", code - 0x60);
        return buffer;
    }
    // Subtracting 0x6F, one below the first code, starts the count at 1: 0x71 gives "F2" and 0x87
    // gives "F24".
    if (code >= 0x70 && code <= 0x87) {
        std::snprintf(buffer, sizeof buffer, "F%d", code - 0x6F);
        return buffer;
    }
    // Each range must match the length of its table: 0xBA to 0xC0 is seven codes for seven names,
    // and a wider test would read past the end.
    if (code >= 0xBA && code <= 0xC0)
        return kPunctuation[code - 0xBA];
    if (code >= 0xDB && code <= 0xDE)
        return kBrackets[code - 0xDB];
    if (code >= 0x20 && code <= 0x2F)
        return kNavigation[code - 0x20];
    if (code >= 0x6A && code <= 0x6F)
        return kNumPadSigns[code - 0x6A];
    switch (code) {
    case vk::kShift:
        return "Shift";
    case vk::kCtrl:
        return "Ctrl";
    case vk::kAlt:
        return "Alt";
    case vk::kLWin:
        return "LWin";
    case vk::kRWin:
        return "RWin";
    case 0x08:
        return "Back";
    case 0x09:
        return "Tab";
    case 0x0D:
        return "Return";
    case 0x13:
        return "Pause";
    case 0x14:
        return "Cap";
    case 0x5D:
        return "Apps";
    case 0x5F:
        return "Sleep";
    case 0x90:
        return "NumLock";
    case 0x91:
        return "Scroll";
    default:
        break;
    }
    std::snprintf(buffer, sizeof buffer, "0x%02X", code);
    return buffer;
}

std::string HotKeyName(const HotKey& hotKey) {
    std::string name;
    for (const std::uint8_t code : {hotKey.fn1, hotKey.fn2, hotKey.key}) {
        if (code == 0)
            continue;
        // The separator goes only between parts that are present: 0, Shift and 0x71 give "Shift +
        // F2", with nothing in front.
        if (!name.empty())
            name += " + ";
        name += KeyName(code);
    }
    return name;
}

} // namespace velkin
