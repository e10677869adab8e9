// What a hot key edit makes of captured key presses, and the names it shows.

#include "capture/HotKeyCapture.h"
#include "tests/support/HotKeyTestScript.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkin {
namespace {

using testing::KeyByName;

struct CaptureCase {
    const char* key;                            // the key pressed (KeyByName)
    std::vector<std::uint8_t> functionKeysDown; // held with it, the key itself included
    KeyCaptureOutcome::Kind kind;
    const char* shown; // the value's name when captured
    HotKeyBoxKind box = HotKeyBoxKind::Combination;
};

void PrintTo(const CaptureCase& c, std::ostream* out) {
    *out << c.key << " -> " << c.shown;
}

FunctionKeySet Down(const std::vector<std::uint8_t>& keys) {
    std::uint8_t bits = 0;
    for (const std::uint8_t key : keys) {
        for (std::size_t i = 0; i < kFunctionKeyOrder.size(); ++i) {
            if (kFunctionKeyOrder[i] == key)
                bits |= static_cast<std::uint8_t>(1u << i);
        }
    }
    return FunctionKeySet(bits);
}

class HotKeyCaptureCases : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(HotKeyCaptureCases, GiveTheValueAndItsName) {
    const CaptureCase& c = GetParam();
    const KeyCaptureOutcome outcome = CaptureHotKey(KeyByName(c.key), Down(c.functionKeysDown), c.box);
    EXPECT_EQ(outcome.kind, c.kind);
    if (c.kind == KeyCaptureOutcome::Kind::Captured) {
        EXPECT_EQ(HotKeyName(outcome.value), c.shown);
    }
}

using Kind = KeyCaptureOutcome::Kind;
constexpr std::uint8_t Ctrl = vk::kCtrl, Shift = vk::kShift, Alt = vk::kAlt, LWin = vk::kLWin, RWin = vk::kRWin;

INSTANTIATE_TEST_SUITE_P(
    Rules, HotKeyCaptureCases,
    ::testing::Values(
        // Ctrl, then Alt, then K: a combination box waits for the normal key, and lists the
        // function keys in their order.
        CaptureCase{"Ctrl", {Ctrl}, Kind::Ignored, ""}, CaptureCase{"Alt", {Ctrl, Alt}, Kind::Ignored, ""},
        CaptureCase{"K", {Ctrl, Alt}, Kind::Captured, "Ctrl + Alt + K"},
        CaptureCase{"K", {Alt, Ctrl}, Kind::Captured, "Ctrl + Alt + K"},
        CaptureCase{"K", {RWin, Shift, Alt, Ctrl}, Kind::Captured, "Ctrl + Shift + K"},
        CaptureCase{"X", {RWin, LWin}, Kind::Captured, "LWin + RWin + X"}, CaptureCase{"F2", {}, Kind::Captured, "F2"},
        // A prefix box takes each function key at once, and no normal key: the digits follow.
        CaptureCase{"Ctrl", {Ctrl}, Kind::Captured, "Ctrl", HotKeyBoxKind::Prefix},
        CaptureCase{"Alt", {Ctrl, Alt}, Kind::Captured, "Alt + Ctrl", HotKeyBoxKind::Prefix},
        CaptureCase{"Alt", {Alt}, Kind::Captured, "Alt", HotKeyBoxKind::Prefix},
        CaptureCase{"RWin", {RWin, LWin, Shift}, Kind::Captured, "RWin + Shift", HotKeyBoxKind::Prefix},
        CaptureCase{"Shift", {Shift, Ctrl}, Kind::Captured, "Shift + Ctrl", HotKeyBoxKind::Prefix},
        CaptureCase{"K", {Alt}, Kind::NotAPrefix, "", HotKeyBoxKind::Prefix},
        CaptureCase{"F2", {}, Kind::NotAPrefix, "", HotKeyBoxKind::Prefix},
        CaptureCase{"V", {Ctrl}, Kind::Refused, "", HotKeyBoxKind::Prefix},
        CaptureCase{"Esc", {Alt}, Kind::Ignored, "", HotKeyBoxKind::Prefix},
        CaptureCase{"Num7", {Alt}, Kind::Captured, "Alt + Num 7"}, CaptureCase{"0xDF", {}, Kind::Captured, "0xDF"},
        CaptureCase{"0xE2", {Shift}, Kind::Captured, "Shift + 0xE2"},
        // Select all, copy and paste are refused; with other keys those letters are fine.
        CaptureCase{"V", {Ctrl}, Kind::Refused, ""}, CaptureCase{"C", {Ctrl}, Kind::Refused, ""},
        CaptureCase{"A", {Ctrl, Alt}, Kind::Refused, ""}, CaptureCase{"V", {Shift}, Kind::Captured, "Shift + V"},
        CaptureCase{"C", {Alt, LWin}, Kind::Captured, "Alt + LWin + C"},
        CaptureCase{"B", {Ctrl}, Kind::Captured, "Ctrl + B"},
        // Esc changes nothing, with or without function keys.
        CaptureCase{"Esc", {}, Kind::Ignored, ""}, CaptureCase{"Esc", {Ctrl}, Kind::Ignored, ""}));

} // namespace
} // namespace velkin
