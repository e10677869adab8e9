/*
 * Turns one key press, with the function keys held at that moment, into a new hot key value or a
 * reason for none.
 */
#include "capture/HotKeyCapture.h"

namespace velkin {
namespace {

constexpr std::uint8_t kEscape = 0x1B;

} // namespace

KeyCaptureOutcome CaptureHotKey(std::uint8_t v, FunctionKeySet down, HotKeyBoxKind box) {
    // The three combinations every program uses for select all, copy and paste.
    if ((v == 'A' || v == 'C' || v == 'V') && down.Down(vk::kCtrl))
        return {KeyCaptureOutcome::Kind::Refused, {}};
    // Tested before the box kind, so Esc in a prefix box is ignored rather than reported as
    // NotAPrefix.
    if (v == kEscape)
        return {KeyCaptureOutcome::Kind::Ignored, {}};

    HotKey value;
    if (IsFunctionKey(v) && box == HotKeyBoxKind::Combination)
        return {KeyCaptureOutcome::Kind::Ignored, {}};
    if (!IsFunctionKey(v) && box == HotKeyBoxKind::Prefix)
        return {KeyCaptureOutcome::Kind::NotAPrefix, {}};
    if (IsFunctionKey(v)) {
        value.fn1 = v;
        for (const std::uint8_t key : kFunctionKeyOrder) {
            // Skipping v keeps the pressed key, which may itself be in `down`, from filling both
            // places.
            if (key != v && down.Down(key)) {
                value.fn2 = key;
                break;
            }
        }
        return {KeyCaptureOutcome::Kind::Captured, value};
    }
    value.key = v;
    // With Ctrl, Shift and Alt held, K gives fn1 Ctrl and fn2 Shift; Alt is dropped.
    for (const std::uint8_t key : kFunctionKeyOrder) {
        if (!down.Down(key))
            continue;
        if (value.fn1 == 0) {
            value.fn1 = key;
        } else {
            value.fn2 = key;
            break;
        }
    }
    return {KeyCaptureOutcome::Kind::Captured, value};
}

} // namespace velkin
