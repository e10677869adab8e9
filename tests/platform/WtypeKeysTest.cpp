// Key strokes as the fill flows send them, one at a time, turned into runs of wtype.

#include "platform/wayland/WtypeKeys.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

using Args = std::vector<std::string>;

// Ctrl appears under two codes, 0x11 and 0xA2, because one case below mixes them and expects a
// single modifier.
constexpr std::uint8_t kControl = 0x11, kShift = 0x10, kAlt = 0x12, kLeftWin = 0x5B, kLeftControl = 0xA2;

// Feeds each case's strokes one by one and keeps the args of the steps that have some. Only the
// press of an ordinary key yields a run, with the modifiers held at that moment around it. They
// are released in reverse: Ctrl, Shift, V gives -M ctrl -M shift -k v -m shift -m ctrl.
TEST(WtypeKeys, StrokesBecomeWholeKeysWithTheirModifiers) {
    const struct {
        const char* what;
        std::vector<KeyStroke> strokes;
        std::vector<Args> runs; // the runs of wtype, in order
    } cases[] = {
        {"paste",
         {{kControl, true}, {'V', true}, {'V', false}, {kControl, false}},
         {{"-M", "ctrl", "-k", "v", "-m", "ctrl"}}},
        {"paste as plain text",
         {{kControl, true}, {kShift, true}, {'V', true}, {'V', false}, {kShift, false}, {kControl, false}},
         {{"-M", "ctrl", "-M", "shift", "-k", "v", "-m", "shift", "-m", "ctrl"}}},
        {"copy, then a key alone after the release",
         {{kControl, true}, {'C', true}, {'C', false}, {kControl, false}, {0x09, true}, {0x09, false}},
         {{"-M", "ctrl", "-k", "c", "-m", "ctrl"}, {"-k", "Tab"}}},
        {"left and right codes are the same modifier",
         {{kLeftControl, true}, {kControl, true}, {'A', true}, {kLeftControl, false}, {'2', true}},
         {{"-M", "ctrl", "-k", "a", "-m", "ctrl"}, {"-k", "2"}}},
        {"function, navigation and number pad keys",
         {{0x71, true},
          {0x7B, true},
          {0x87, true},
          {0x24, true},
          {0x0D, true},
          {0x63, true},
          {kAlt, true},
          {0x25, true}},
         {{"-k", "F2"},
          {"-k", "F12"},
          {"-k", "F24"},
          {"-k", "Home"},
          {"-k", "Return"},
          {"-k", "KP_3"},
          {"-M", "alt", "-k", "Left", "-m", "alt"}}},
        {"the Windows key", {{kLeftWin, true}, {'E', true}}, {{"-M", "logo", "-k", "e", "-m", "logo"}}},
        {"modifiers alone send nothing", {{kControl, true}, {kControl, false}, {kShift, true}}, {}},
    };
    for (const auto& c : cases) {
        // A new object per case: the Windows key case ends with its modifier still held, which
        // would otherwise show up in later runs.
        WtypeKeys keys;
        std::vector<Args> runs;
        for (const KeyStroke& s : c.strokes) {
            const WtypeKeys::Step step = keys.Stroke(s);
            // Strokes that yield no run, such as a release or a modifier, must still count as
            // known.
            EXPECT_TRUE(step.known) << c.what;
            if (!step.args.empty())
                runs.push_back(step.args);
        }
        EXPECT_EQ(runs, c.runs) << c.what;
    }
}

// A refused stroke must leave the held modifiers as they were; only a release or Reset lets go of
// them.
TEST(WtypeKeys, KeyWithoutANameIsRefused) {
    WtypeKeys keys;
    EXPECT_FALSE(keys.Stroke({0xE7, true}).known); // VK_PACKET: no key of a keyboard
    EXPECT_FALSE(keys.Stroke({0x00, true}).known);
    // What was held stays held for the next key.
    keys.Stroke({kControl, true});
    EXPECT_FALSE(keys.Stroke({0xFF, true}).known);
    EXPECT_EQ(keys.Stroke({'V', true}).args, (Args{"-M", "ctrl", "-k", "v", "-m", "ctrl"}));
    // Ctrl was never released here, so the bare V that follows shows that Reset forgot it.
    keys.Reset();
    EXPECT_EQ(keys.Stroke({'V', true}).args, (Args{"-k", "v"}));
}

} // namespace
} // namespace velkin
