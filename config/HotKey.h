#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velkin {

// A global hot key: up to two function keys and one normal key, as Windows virtual-key codes
// (the X11 backend maps key symbols to these codes, so stored values mean the same everywhere).
// All three zero means unset.
struct HotKey {
    std::uint8_t fn1 = 0; // first function key (Ctrl 0x11, Shift 0x10, Alt 0x12, LWin 0x5B, RWin 0x5C) or 0
    std::uint8_t fn2 = 0; // second function key or 0
    std::uint8_t key = 0; // normal key or 0
    std::uint8_t pad = 0;

    bool IsSet() const { return fn1 != 0 || fn2 != 0 || key != 0; }
    friend bool operator==(const HotKey&, const HotKey&) = default;
};
static_assert(sizeof(HotKey) == 4);

// The eight hot key slots of the settings record, in their stored order.
enum HotKeySlot : int {
    kGrabLink = 0,
    kPasteLogin = 1,
    kPastePassword = 2,
    kOpenLinkPrefix = 3, // with a digit: open the link with that shortcut key
    kGrabNote = 4,
    kPasteNotePrefix = 5, // with a digit: paste the note with that shortcut key
    kOpenPanel = 6,
    kLock = 7,
    kHotKeySlots = 8,
};

namespace vk {
inline constexpr std::uint8_t kShift = 0x10, kCtrl = 0x11, kAlt = 0x12, kLWin = 0x5B, kRWin = 0x5C;
inline constexpr std::uint8_t kF2 = 0x71, kF6 = 0x75, kF7 = 0x76, kF8 = 0x77, kF9 = 0x78;
} // namespace vk

inline constexpr std::array<HotKey, kHotKeySlots> kDefaultHotKeys{{
    {0, 0, vk::kF2, 0},             // GrabLink: F2
    {0, 0, vk::kF8, 0},             // PasteLogin: F8
    {0, 0, vk::kF9, 0},             // PastePassword: F9
    {vk::kAlt, 0, 0, 0},            // OpenLinkPrefix: Alt
    {vk::kCtrl, vk::kLWin, 'C', 0}, // GrabNote: Ctrl+LWin+C
    {vk::kCtrl, 0, 0, 0},           // PasteNotePrefix: Ctrl
    {0, 0, vk::kF6, 0},             // OpenPanel: F6
    {0, 0, vk::kF7, 0},             // Lock: F7
}};

// The name shown for one key code ("Ctrl", "F2", "Num 3", "0xDF"); empty for 0.
std::string KeyName(std::uint8_t code);

// The names of the non-empty parts joined by " + ", as in "Ctrl + LWin + C"; empty when unset.
std::string HotKeyName(const HotKey& hotKey);

} // namespace velkin
