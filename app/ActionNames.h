#pragma once

#include "config/HotKey.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// Opens the options dialog. Posted like a hot key action so that the lock refuses it the same
// way; it has no key of its own.
inline constexpr int kActionOptions = 12;

// An action the hot keys post: its code and argument (a shortcut key 1 to 10, else 0).
struct NamedAction {
    int code = 0;
    int argument = 0;
    friend bool operator==(const NamedAction&, const NamedAction&) = default;
};

// The actions by the names that `velkin --action NAME`, the desktop's shortcut services and
// compositor bindings use: grab-link, grab-note, paste-login, paste-password, lock, unlock,
// open-link-1 … open-link-10, paste-note-1 … paste-note-10, options.
std::optional<NamedAction> ActionByName(std::string_view name);
// Every name, in the order above.
const std::vector<std::string>& ActionNames();
// The grab and fill actions work on the window in front when they run.
bool ActionTakesForegroundWindow(int code);

// One shortcut to offer a desktop's shortcut service: the action's name, what it does, and
// the configured combination in the service's trigger form ("CTRL+ALT+F2"; empty when the
// combination cannot be written so, or none is set).
struct ActionBinding {
    std::string name;
    std::string description;
    std::string trigger;
    friend bool operator==(const ActionBinding&, const ActionBinding&) = default;
};

// The shortcuts of every named action for the hot key slots: a prefix slot gives one per
// digit (1 … 9, then 0 for the tenth).
std::vector<ActionBinding> ActionBindings(std::span<const HotKey, kHotKeySlots> slots);
// `hotKey` as a trigger of the freedesktop shortcuts form: modifiers CTRL, SHIFT, ALT, LOGO
// joined by '+' to an XKB key name. Empty without a normal key or for a key with no name.
std::string ShortcutTrigger(const HotKey& hotKey);

} // namespace velkin
