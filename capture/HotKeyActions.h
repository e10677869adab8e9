#pragma once

#include <cstdint>

namespace velkin {

// The action codes the hot key detector posts with WM_VK_HOTKEY: the code in the low 16 bits
// of the first parameter, its argument (a shortcut key 1 to 10) in the high 16 bits, the
// foreground window at the key press (or 0) in the second.
enum HotKeyAction : int {
    kActionGrabLink = 2,
    kActionGrabNote = 3,
    kActionPasteLogin = 4,
    kActionPastePassword = 5,
    kActionOpenLinkByKey = 6,
    kActionPasteNoteByKey = 7,
    kActionOpenPanel = 8, // or unlock, while locked
    kActionLock = 9,
    kActionGrabLinkByClick = 11,
};

inline constexpr std::int64_t PackHotKeyParameter(int code, int argument) {
    return (static_cast<std::int64_t>(argument & 0xFFFF) << 16) | (code & 0xFFFF);
}
inline constexpr int HotKeyCodeOf(std::int64_t first) {
    return static_cast<int>(first & 0xFFFF);
}
inline constexpr int HotKeyArgumentOf(std::int64_t first) {
    return static_cast<int>((first >> 16) & 0xFFFF);
}

// What the detector needs of the work window: its locked flag, and a way to post WM_VK_HOTKEY.
class HotKeyHost {
public:
    virtual bool Locked() const = 0;
    // Queued, never run at once: the action runs after the key event has been handled.
    virtual void PostHotKey(int code, int argument, std::uint64_t window) = 0;

protected:
    ~HotKeyHost() = default;
};

} // namespace velkin
