// Which combinations the settings make the program keep from the program in front, and which
// settings give two actions one combination.

#include "capture/HotKeyDetector.h"
#include "config/AppSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkin {
namespace {

constexpr std::uint8_t Ctrl = vk::kCtrl, Shift = vk::kShift, Alt = vk::kAlt, LWin = vk::kLWin;

// Flattens the parts and sorts them. The test sorts the names it collects but not the expected
// ones, so a list must arrive there in string order: Ctrl + Alt + L comes before F2.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    return all;
}

struct GrabCase {
    const char* name;
    std::function<void(AppSettings&)> settings; // changes to the defaults
    std::vector<std::string> grabbed;          // by name, in any order
    bool locked = false;
};

void PrintTo(const GrabCase& c, std::ostream* out) {
    *out << c.name;
}

class HotKeyGrabCases : public ::testing::TestWithParam<GrabCase> {};

TEST_P(HotKeyGrabCases, TakeEachActingCombinationWithANormalKeyOnce) {
    const GrabCase& c = GetParam();
    ResetSettings();
    if (c.settings)
        c.settings(Settings());
    std::vector<std::string> names;
    // A grab has the same two function keys and key as a slot, so it goes back into a HotKey to
    // get its name, and the comparison is made on names.
    for (const KeyGrab& grab : HotKeyGrabs(Settings().hotKeys, c.locked))
        names.push_back(HotKeyName(HotKey{grab.modifier1, grab.modifier2, grab.key, 0}));
    const std::size_t count = names.size();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.grabbed);
    // std::unique drops only equal neighbours, so it needs the sort above. When it removes
    // nothing, its end lies count places in and no combination was taken twice.
    EXPECT_EQ(std::unique(names.begin(), names.end()) - names.begin(), static_cast<std::ptrdiff_t>(count))
        << "each combination once";
}

// The default slots that act on one key without function keys, in string order as the comparison
// needs.
const std::vector<std::string> kSingles{"F2", "F6", "F7", "F8", "F9"};

INSTANTIATE_TEST_SUITE_P(
    Settings, HotKeyGrabCases,
    ::testing::Values(
        // The note grab's Ctrl + LWin + C is not among them: the program in front copies on it.
        // Nor are the prefixes' digits (Ctrl + 1 … 0, Alt + 1 … 0): browsers switch tabs with them.
        GrabCase{"defaults", nullptr, kSingles},
        GrabCase{"function keys in any order are taken in list order",
                 [](AppSettings& s) { s.hotKeys[kLock] = HotKey{Alt, Ctrl, 'L', 0}; },
                 Join({{"F2", "F6", "F8", "F9", "Ctrl + Alt + L"}})},
        GrabCase{"a single slot of function keys alone stays with the raw events",
                 [](AppSettings& s) { s.hotKeys[kGrabLink] = HotKey{Ctrl, Shift, 0, 0}; },
                 Join({{"F6", "F7", "F8", "F9"}})},
        GrabCase{"cleared slots take nothing",
                 [](AppSettings& s) {
                     // Clearing a prefix changes nothing here, as its digits are not grabbed by
                     // default either; clearing the password slot below is what removes F9.
                     s.hotKeys[kOpenLinkPrefix] = HotKey{};
                     s.hotKeys[kPastePassword] = HotKey{};
                 },
                 Join({{"F2", "F6", "F7", "F8"}})},
        GrabCase{"one combination in two slots is taken once",
                 [](AppSettings& s) {
                     // Paste login moves from F8 to F7, where the lock already is: F8 drops out of
                     // the list and F7 stays once. The Alt on the paste prefix adds nothing.
                     s.hotKeys[kPasteLogin] = HotKey{0, 0, vk::kF7, 0};
                     s.hotKeys[kPasteNotePrefix] = HotKey{Alt, 0, 0, 0};
                 },
                 Join({{"F2", "F6", "F7", "F9"}})},
        GrabCase{"while locked only open and lock are kept", nullptr, {"F6", "F7"}, true},
        GrabCase{"the note grab's slot does not matter: its combination is fixed",
                 [](AppSettings& s) { s.hotKeys[kGrabNote] = HotKey{0, 0, vk::kF2, 0}; },
                 kSingles}));

struct SharedCase {
    const char* name;
    std::function<void(AppSettings&)> settings;
    // Slot numbers, the lower one first. Without a value the combination is not checked.
    std::optional<std::pair<int, int>> slots; // the two slots, or none shared
    const char* combination;
};

void PrintTo(const SharedCase& c, std::ostream* out) {
    *out << c.name;
}

class SharedCombinationCases : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedCombinationCases, NameTheFirstTwoSlotsOnOneCombination) {
    const SharedCase& c = GetParam();
    ResetSettings();
    if (c.settings)
        c.settings(Settings());
    const std::optional<SharedCombination> shared = FindSharedCombination(Settings().hotKeys);
    // Ends the case on a mismatch, so that the slots below are read only when both sides have a
    // pair.
    ASSERT_EQ(shared.has_value(), c.slots.has_value());
    if (!shared)
        return;
    EXPECT_EQ(std::pair(shared->firstSlot, shared->secondSlot), *c.slots);
    EXPECT_EQ(HotKeyName(shared->combination), c.combination);
}

// Prefixes take part with each of their digits, so Ctrl + 5 in a single slot meets the paste
// prefix. Two equal prefixes meet on ten digits, and the one reported is the first, 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, SharedCombinationCases,
    ::testing::Values(
        SharedCase{"defaults", nullptr, std::nullopt, ""},
        SharedCase{"two single slots", [](AppSettings& s) { s.hotKeys[kPasteLogin] = HotKey{0, 0, vk::kF7, 0}; },
                   std::pair(int(kPasteLogin), int(kLock)), "F7"},
        SharedCase{"the same combination written in another order",
                   [](AppSettings& s) {
                       // Alt, Ctrl and Ctrl, Alt are one combination; its name lists Ctrl first
                       // whichever way the slots hold it.
                       s.hotKeys[kGrabLink] = HotKey{Alt, Ctrl, 'K', 0};
                       s.hotKeys[kOpenPanel] = HotKey{Ctrl, Alt, 'K', 0};
                   },
                   std::pair(int(kGrabLink), int(kOpenPanel)), "Ctrl + Alt + K"},
        SharedCase{"a single slot on a prefix with a digit",
                   [](AppSettings& s) { s.hotKeys[kOpenPanel] = HotKey{Ctrl, 0, '5', 0}; },
                   std::pair(int(kPasteNotePrefix), int(kOpenPanel)), "Ctrl + 5"},
        SharedCase{"two prefixes alike", [](AppSettings& s) { s.hotKeys[kPasteNotePrefix] = HotKey{Alt, 0, 0, 0}; },
                   std::pair(int(kOpenLinkPrefix), int(kPasteNotePrefix)), "Alt + 1"},
        SharedCase{"the fixed note grab", [](AppSettings& s) { s.hotKeys[kLock] = HotKey{Ctrl, LWin, 'C', 0}; },
                   std::pair(int(kGrabNote), int(kLock)), "Ctrl + LWin + C"},
        SharedCase{"a different second function key is another combination",
                   [](AppSettings& s) {
                       // Function keys have to match exactly to count as shared, although the
                       // detector itself lets F2 act while Ctrl is held.
                       s.hotKeys[kGrabLink] = HotKey{Ctrl, 0, 'K', 0};
                       s.hotKeys[kOpenPanel] = HotKey{Ctrl, Shift, 'K', 0};
                   },
                   std::nullopt, ""}));

} // namespace
} // namespace velkin
