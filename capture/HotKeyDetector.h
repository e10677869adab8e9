#pragma once

#include "capture/HotKeyActions.h"
#include "config/HotKey.h"
#include "platform/InputPlatform.h"
#include "platform/RawInputEvent.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace velkin {

// Turns the desktop's raw key and button events into hot key actions: compares each key press
// with the eight hot keys of the settings and posts the first action that matches to the work
// window; a middle button held more than 1.5 s over one window grabs a link. Ignores everything
// while the program simulates input itself, and hands every key press to a hot key edit that
// is capturing a combination. Runs on the user-interface thread; allocates nothing.
class HotKeyDetector final : public RawInputSink {
public:
    HotKeyDetector(InputPlatform& input, HotKeyHost& host);

    void OnRawInput(const RawInputEvent& event) override;

    // Whether `hotKey` matches a press of `v` with the keys now down: each function key it
    // names is down, its normal key (if any) is `v`, and it is not unset. Function keys down
    // but not part of it do not matter.
    bool Matches(const HotKey& hotKey, std::uint8_t v) const;

private:
    void OnKeyDown(std::uint8_t v);
    void OnKeyUp(std::uint8_t v);
    void OnButton(const RawInputEvent& event);
    void Post(int code, int argument, bool withForegroundWindow);

    InputPlatform& m_input;
    HotKeyHost& m_host;
    // The middle button's last press: when, and over which window.
    bool m_middlePressed = false;
    std::uint32_t m_middlePressMs = 0;
    std::uint64_t m_middleWindow = 0;
};

// One combination that makes an action: the slot it belongs to and the combination in full
// (for a prefix slot, with one digit), its function keys in the order Ctrl, Shift, Alt, LWin,
// RWin.
struct SlotCombination {
    int slot = 0;
    HotKey combination;
    friend bool operator==(const SlotCombination&, const SlotCombination&) = default;
};

// Every combination the detector acts on with these slots: each single slot's, each prefix
// slot's with the digits 1 to 9 and 0, and the note grab's fixed one. Unset slots give none.
std::vector<SlotCombination> ActingCombinations(std::span<const HotKey, kHotKeySlots> slots);

// What the display is asked to keep from the program in front: each acting combination that
// has a normal key, once. Not the note grab's: its Ctrl+C has to reach the program in front,
// which copies the selection. Not the prefix slots' digit combinations either: they act only
// for a digit an item holds, and taking all twenty would cost every browser its tab keys
// (Ctrl+1 to Ctrl+9, Alt+1 to Alt+9). Combinations of function keys alone stay with the raw
// events.
// While `locked`, only the combinations that act then (open, which asks for the password, and
// lock) are kept: the others do nothing and stay with the program in front.
std::vector<KeyGrab> HotKeyGrabs(std::span<const HotKey, kHotKeySlots> slots, bool locked = false);

// The first two slots (in slot order) that act on one and the same combination, and that
// combination; nothing when every combination has one action.
struct SharedCombination {
    int firstSlot = 0;
    int secondSlot = 0;
    HotKey combination;
};
std::optional<SharedCombination> FindSharedCombination(std::span<const HotKey, kHotKeySlots> slots);

} // namespace velkin
