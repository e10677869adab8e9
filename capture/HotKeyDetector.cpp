#include "capture/HotKeyDetector.h"

#include "capture/FunctionKeys.h"
#include "capture/KeyCaptureTarget.h"
#include "config/AppSettings.h"
#include "platform/InputBusy.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkin {
namespace {

// A middle button held longer than this (1501 ms or more) over one window grabs a link.
constexpr std::uint32_t kLongMiddleClickMs = 1500;

// Grab note is always Ctrl+LWin+C, whatever its slot holds: the combination contains Ctrl+C,
// so the foreground program copies its selection itself.
constexpr HotKey kGrabNoteKey{vk::kCtrl, vk::kLWin, 'C', 0};

// The single hot keys in the order they are tried, with their action codes.
struct SlotAction {
    HotKeySlot slot;
    HotKeyAction action;
    bool withWindow;
};
constexpr SlotAction kSingleSlots[] = {
    {kGrabLink, kActionGrabLink, true},     {kOpenPanel, kActionOpenPanel, false},        {kLock, kActionLock, false},
    {kPasteLogin, kActionPasteLogin, true}, {kPastePassword, kActionPastePassword, true},
};

// Shortcut key of digit d: 1 to 9, and 10 for the digit 0.
constexpr int ShortcutKeyOfDigit(int d) {
    return d == 0 ? 10 : d;
}

// The place of a function key in kFunctionKeyOrder; past the end for none.
std::size_t FunctionKeyRank(std::uint8_t key) {
    const auto* at = std::find(kFunctionKeyOrder.begin(), kFunctionKeyOrder.end(), key);
    return static_cast<std::size_t>(at - kFunctionKeyOrder.begin());
}

// The same combination written one way: the function keys in list order, the first filled
// first, so that Alt + Ctrl and Ctrl + Alt compare equal.
HotKey Ordered(HotKey h) {
    h.pad = 0;
    if (FunctionKeyRank(h.fn2) < FunctionKeyRank(h.fn1))
        std::swap(h.fn1, h.fn2);
    return h;
}

} // namespace

std::vector<SlotCombination> ActingCombinations(std::span<const HotKey, kHotKeySlots> slots) {
    std::vector<SlotCombination> out;
    for (const SlotAction& single : kSingleSlots) {
        if (slots[single.slot].IsSet())
            out.push_back({single.slot, Ordered(slots[single.slot])});
    }
    out.push_back({kGrabNote, Ordered(kGrabNoteKey)});
    for (const HotKeySlot prefix : {kOpenLinkPrefix, kPasteNotePrefix}) {
        if (!slots[prefix].IsSet())
            continue;
        for (int d = 1; d <= 10; ++d) {
            HotKey withDigit = slots[prefix];
            withDigit.key = static_cast<std::uint8_t>('0' + d % 10);
            out.push_back({prefix, Ordered(withDigit)});
        }
    }
    return out;
}

std::vector<KeyGrab> HotKeyGrabs(std::span<const HotKey, kHotKeySlots> slots, bool locked) {
    std::vector<KeyGrab> grabs;
    for (const SlotCombination& acting : ActingCombinations(slots)) {
        if (acting.slot == kGrabNote || acting.slot == kOpenLinkPrefix || acting.slot == kPasteNotePrefix ||
            acting.combination.key == 0 || (locked && acting.slot != kOpenPanel && acting.slot != kLock))
            continue;
        const KeyGrab grab{acting.combination.fn1, acting.combination.fn2, acting.combination.key};
        if (std::find(grabs.begin(), grabs.end(), grab) == grabs.end())
            grabs.push_back(grab);
    }
    return grabs;
}

std::optional<SharedCombination> FindSharedCombination(std::span<const HotKey, kHotKeySlots> slots) {
    const std::vector<SlotCombination> acting = ActingCombinations(slots);
    std::optional<SharedCombination> first;
    for (std::size_t i = 0; i < acting.size(); ++i) {
        for (std::size_t j = i + 1; j < acting.size(); ++j) {
            if (acting[i].slot == acting[j].slot || !(acting[i].combination == acting[j].combination))
                continue;
            SharedCombination shared{std::min(acting[i].slot, acting[j].slot), std::max(acting[i].slot, acting[j].slot),
                                     acting[i].combination};
            if (!first ||
                std::pair(shared.firstSlot, shared.secondSlot) < std::pair(first->firstSlot, first->secondSlot))
                first = shared;
        }
    }
    return first;
}

HotKeyDetector::HotKeyDetector(InputPlatform& input, HotKeyHost& host) : m_input(input), m_host(host) {}

void HotKeyDetector::OnRawInput(const RawInputEvent& event) {
    if (InputBusy())
        return;
    switch (event.kind) {
    case RawInputEvent::Kind::KeyDown:
        if (event.code != kNoVirtualKey)
            OnKeyDown(event.code);
        break;
    case RawInputEvent::Kind::KeyUp:
        if (event.code != kNoVirtualKey)
            OnKeyUp(event.code);
        break;
    case RawInputEvent::Kind::ButtonDown:
    case RawInputEvent::Kind::ButtonUp:
        OnButton(event);
        break;
    }
}

bool HotKeyDetector::Matches(const HotKey& h, std::uint8_t v) const {
    if (h.fn1 != 0 && !m_input.KeyDown(h.fn1))
        return false;
    if (h.fn2 != 0 && !m_input.KeyDown(h.fn2))
        return false;
    if (h.key != 0 && h.key != v)
        return false;
    return h.IsSet();
}

void HotKeyDetector::Post(int code, int argument, bool withForegroundWindow) {
    m_host.PostHotKey(code, argument, withForegroundWindow ? m_input.ForegroundWindow() : 0);
}

void HotKeyDetector::OnKeyDown(std::uint8_t v) {
    if (KeyCaptureTarget* target = CurrentKeyCaptureTarget()) {
        target->PostKeyCapture(v, FunctionKeySet::Read(m_input));
        return;
    }
    // One copy of the slots per key press: an option page may change them meanwhile.
    std::array<HotKey, kHotKeySlots> slots;
    std::memcpy(slots.data(), Settings().hotKeys, sizeof(HotKey) * kHotKeySlots);

    if (m_host.Locked()) {
        if (Matches(slots[kOpenPanel], v))
            Post(kActionOpenPanel, 0, false);
        else if (Matches(slots[kLock], v))
            Post(kActionLock, 0, false);
        return;
    }
    for (const SlotAction& single : kSingleSlots) {
        if (Matches(slots[single.slot], v)) {
            Post(single.action, 0, single.withWindow);
            return;
        }
    }
    // A cleared prefix slot turns its digit combinations off; filled with a bare digit it
    // would take every digit typed anywhere for a shortcut key.
    const bool openPrefixSet = slots[kOpenLinkPrefix].IsSet();
    const bool pastePrefixSet = slots[kPasteNotePrefix].IsSet();
    for (int d = 0; d <= 9; ++d) {
        const auto digit = static_cast<std::uint8_t>('0' + d);
        HotKey open = slots[kOpenLinkPrefix];
        open.key = digit;
        if (openPrefixSet && Matches(open, v)) {
            Post(kActionOpenLinkByKey, ShortcutKeyOfDigit(d), true);
            return;
        }
        HotKey paste = slots[kPasteNotePrefix];
        paste.key = digit;
        if (pastePrefixSet && Matches(paste, v)) {
            Post(kActionPasteNoteByKey, ShortcutKeyOfDigit(d), true);
            return;
        }
    }
}

void HotKeyDetector::OnKeyUp(std::uint8_t v) {
    if (CurrentKeyCaptureTarget() || m_host.Locked())
        return;
    // Fires when C is released while Ctrl and LWin are still held, after the foreground
    // program has copied on the press.
    if (Matches(kGrabNoteKey, v))
        Post(kActionGrabNote, 0, true);
}

void HotKeyDetector::OnButton(const RawInputEvent& event) {
    if (event.code != kMiddleButton)
        return;
    if (event.kind == RawInputEvent::Kind::ButtonDown) {
        m_middlePressed = true;
        m_middlePressMs = event.timeMs;
        m_middleWindow = m_input.WindowUnderCursor();
        return;
    }
    // Unsigned difference: right across the wrap of the millisecond clock.
    if (!m_middlePressed || event.timeMs - m_middlePressMs <= kLongMiddleClickMs)
        return;
    // No hot key acts while locked or while a combination is being captured; the press
    // stays remembered as after a short click.
    if (m_host.Locked() || CurrentKeyCaptureTarget())
        return;
    if (m_input.WindowUnderCursor() == m_middleWindow) {
        m_middlePressed = false;
        Post(kActionGrabLinkByClick, 0, true);
    }
}

} // namespace velkin
