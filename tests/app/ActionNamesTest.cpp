// The names of the global actions and the shortcut triggers offered for the hot key slots.

#include "app/ActionNames.h"
#include "capture/HotKeyActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velkin {
namespace {

// One name and what it must resolve to; nullopt marks a name that has to be refused.
struct NameCase {
    const char* name;
    std::optional<NamedAction> action;
};

TEST(ActionNames, EachNameGivesItsActionAndArgument) {
    // The refused names pin down exact matching: case and a trailing space count. The number after
    // a prefix runs from 1 to 10 in plain decimal, so 0, 11, a leading zero, a plus sign and a
    // missing number all fail.
    const NameCase cases[] = {
        {"grab-link", NamedAction{kActionGrabLink, 0}},
        {"grab-note", NamedAction{kActionGrabNote, 0}},
        {"paste-login", NamedAction{kActionPasteLogin, 0}},
        {"paste-password", NamedAction{kActionPastePassword, 0}},
        {"lock", NamedAction{kActionLock, 0}},
        {"unlock", NamedAction{kActionOpenPanel, 0}},
        {"open-link-1", NamedAction{kActionOpenLinkByKey, 1}},
        {"open-link-10", NamedAction{kActionOpenLinkByKey, 10}},
        {"paste-note-3", NamedAction{kActionPasteNoteByKey, 3}},
        {"paste-note-10", NamedAction{kActionPasteNoteByKey, 10}},
        {"options", NamedAction{kActionOptions, 0}},
        {"", std::nullopt},
        {"Grab-Link", std::nullopt},
        {"grab-link ", std::nullopt},
        {"open-link-0", std::nullopt},
        {"open-link-11", std::nullopt},
        {"open-link-01", std::nullopt},
        {"open-link-", std::nullopt},
        {"paste-note-+1", std::nullopt},
        {"grab-by-click", std::nullopt},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ActionByName(c.name), c.action) << '"' << c.name << '"';
}

TEST(ActionNames, TheListHoldsEveryActionOnceAndEachNameResolves) {
    const auto& names = ActionNames();
    // Six single actions, ten links, ten notes and the options entry make 27. A new action has to
    // be added to this sum.
    EXPECT_EQ(names.size(), 6u + 10u + 10u + 1u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // Code and argument are compared together because the numbered names share a code: open-link-1
    // and open-link-10 differ only in their argument. As many pairs as names means that no two
    // names do the same thing.
    std::set<std::pair<int, int>> actions;
    for (const std::string& name : names) {
        const auto action = ActionByName(name);
        // Stops the test here, since the next line dereferences the result.
        ASSERT_TRUE(action) << name;
        actions.emplace(action->code, action->argument);
    }
    EXPECT_EQ(actions.size(), names.size());
}

TEST(ActionNames, OnlyGrabAndFillActionsTakeTheWindowInFront) {
    for (const int code : {kActionGrabLink, kActionGrabNote, kActionPasteLogin, kActionPastePassword,
                           kActionOpenLinkByKey, kActionPasteNoteByKey})
        EXPECT_TRUE(ActionTakesForegroundWindow(code)) << code;
    // A braced list in a range-for needs a single element type, hence the casts that bring the
    // first two in line with kActionOptions.
    for (const int code : {int(kActionOpenPanel), int(kActionLock), kActionOptions})
        EXPECT_FALSE(ActionTakesForegroundWindow(code)) << code;
}

TEST(ShortcutTrigger, WritesModifiersInOneOrderAndXkbKeyNames) {
    // Each hot key holds two modifier slots and then the key. The slot order must not show in the
    // result: Ctrl with Win and Win with Ctrl both give CTRL+LOGO+c, and Alt before Shift still
    // gives SHIFT+ALT. Left and right Win both become LOGO, and letters are written in lower case.
    const std::pair<HotKey, const char*> cases[] = {
        {{0, 0, vk::kF2, 0}, "F2"},
        {{vk::kCtrl, vk::kLWin, 'C', 0}, "CTRL+LOGO+c"},
        {{vk::kLWin, vk::kCtrl, 'C', 0}, "CTRL+LOGO+c"},
        {{vk::kRWin, 0, 'Q', 0}, "LOGO+q"},
        {{vk::kAlt, vk::kShift, '7', 0}, "SHIFT+ALT+7"},
        {{vk::kCtrl, 0, 0x87, 0}, "CTRL+F24"},
        {{0, 0, 0x63, 0}, "KP_3"},
        {{vk::kAlt, 0, 0xBC, 0}, "ALT+comma"},
        {{0, 0, 0x0D, 0}, "Return"},
        {{vk::kCtrl, 0, 0, 0}, ""}, // a modifier alone is no trigger
        {{0, 0, 0xFF, 0}, ""},      // a key without a name
        {{0, 0, 0, 0}, ""},
    };
    for (const auto& [hotKey, trigger] : cases)
        EXPECT_EQ(ShortcutTrigger(hotKey), trigger) << HotKeyName(hotKey);
}

// The pointer leads into the given vector, so it is good only while that vector lives unchanged. A
// missing name gives nullptr.
const ActionBinding* Find(const std::vector<ActionBinding>& bindings, const std::string& name) {
    const auto it = std::find_if(bindings.begin(), bindings.end(), [&](const auto& b) { return b.name == name; });
    return it == bindings.end() ? nullptr : &*it;
}

TEST(ActionBindings, DefaultKeysGiveOneShortcutPerActionAndOnePerDigitOfAPrefix) {
    const auto bindings = ActionBindings(kDefaultHotKeys);
    // Equal sizes are asserted first because the loop below uses one index for both lists, which
    // must also agree in order.
    ASSERT_EQ(bindings.size(), ActionNames().size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ(bindings[i].name, ActionNames()[i]);
        EXPECT_FALSE(bindings[i].description.empty()) << bindings[i].name;
    }
    // The numbered shortcuts join the modifier of their prefix slot with a digit, and the tenth
    // uses the 0 key: open-link-10 is ALT+0. The options action has no default key, so it is
    // listed with an empty trigger instead of being left out.
    const std::pair<const char*, const char*> expected[] = {
        {"grab-link", "F2"},
        {"grab-note", "CTRL+LOGO+c"},
        {"paste-login", "F8"},
        {"paste-password", "F9"},
        {"lock", "F7"},
        {"unlock", "F6"},
        {"open-link-1", "ALT+1"},
        {"open-link-9", "ALT+9"},
        {"open-link-10", "ALT+0"},
        {"paste-note-2", "CTRL+2"},
        {"paste-note-10", "CTRL+0"},
        {"options", ""},
    };
    for (const auto& [name, trigger] : expected) {
        const ActionBinding* b = Find(bindings, name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->trigger, trigger) << name;
    }
}

TEST(ActionBindings, AClearedPrefixOrKeyLeavesItsShortcutsWithoutTrigger) {
    auto slots = kDefaultHotKeys;
    slots[kOpenLinkPrefix] = HotKey{};
    slots[kGrabLink] = HotKey{};
    // A prefix slot has modifiers but no key of its own; the digit is supplied for each shortcut.
    slots[kPasteNotePrefix] = HotKey{vk::kCtrl, vk::kShift, 0, 0};
    const auto bindings = ActionBindings(slots);
    for (int key = 1; key <= 10; ++key) {
        EXPECT_EQ(Find(bindings, "open-link-" + std::to_string(key))->trigger, "");
        // The remainder maps 1 to 9 onto themselves and 10 onto 0, so the last expected trigger is
        // CTRL+SHIFT+0.
        EXPECT_EQ(Find(bindings, "paste-note-" + std::to_string(key))->trigger,
                  "CTRL+SHIFT+" + std::to_string(key % 10));
    }
    EXPECT_EQ(Find(bindings, "grab-link")->trigger, "");
}

} // namespace
} // namespace velkin
