/*
 * Keeps the table that ties action names to hot key codes, and writes configured key combinations
 * in the text form a desktop shortcut service takes. ActionByName turns a name into a code and
 * argument, while ActionNames and ActionBindings go through the same tables in the same order:
 * single actions, numbered ones, then options. A new row in a table therefore shows up in the
 * lookup, the list and the bindings together. ActionBindings reads each row's slot and leaves the
 * wording of the keys to ShortcutTrigger.
 */
#include "app/ActionNames.h"

#include "capture/HotKeyActions.h"

#include <array>
#include <utility>

namespace velkin {
namespace {

struct SingleAction {
    const char* name;
    int code;
    int slot; // the hot key slot that triggers it, or -1
    const char* description;
};

constexpr SingleAction kSingles[] = {
    {"grab-link", kActionGrabLink, kGrabLink, "Store the page in front as a link"},
    {"grab-note", kActionGrabNote, kGrabNote, "Store the selected text as a note"},
    {"paste-login", kActionPasteLogin, kPasteLogin, "Fill in the login of the page in front"},
    {"paste-password", kActionPastePassword, kPastePassword, "Fill in the password of the page in front"},
    {"lock", kActionLock, kLock, "Lock Velkin"},
    {"unlock", kActionOpenPanel, kOpenPanel, "Open the Velkin panel, or unlock"},
};

// One row stands for ten actions: they share the code, and the shortcut key 1 to 10 travels as the
// argument. The slot holds only the modifiers that matter here; ActionBindings puts each digit in
// as the key.
struct NumberedAction {
    const char* prefix;
    int code;
    int slot;
    const char* description;
};

constexpr NumberedAction kNumbered[] = {
    {"open-link-", kActionOpenLinkByKey, kOpenLinkPrefix, "Open the link with shortcut key "},
    {"paste-note-", kActionPasteNoteByKey, kPasteNotePrefix, "Paste the note with shortcut key "},
};

constexpr char kOptionsName[] = "options";

// Shortcut key n (1 … 10) is typed as its digit; the tenth is 0.
char DigitOfKey(int n) {
    // The remainder makes 10 come out as '0' while 1 to 9 stay as they are.
    return static_cast<char>('0' + n % 10);
}

// ShortcutTrigger appends the result straight to a string, so it must pass only codes listed here;
// the null of the default case cannot be appended.
const char* ModifierName(std::uint8_t code) {
    switch (code) {
    case vk::kCtrl:
        return "CTRL";
    case vk::kShift:
        return "SHIFT";
    case vk::kAlt:
        return "ALT";
    case vk::kLWin:
    case vk::kRWin:
        return "LOGO";
    default:
        return nullptr;
    }
}

// The XKB key name of a virtual-key code; empty when it has none here.
std::string KeyNameOf(std::uint8_t code) {
    // Virtual-key codes of digits and letters equal their ASCII capitals. Letters are lowered
    // because XKB names the unshifted key that way: 'V' becomes "v".
    if ((code >= '0' && code <= '9'))
        return std::string(1, static_cast<char>(code));
    if (code >= 'A' && code <= 'Z')
        return std::string(1, static_cast<char>(code - 'A' + 'a'));
    // Function keys run without a gap from F1 at 0x70 to F24 at 0x87, so 0x71 gives 1 + 1, "F2".
    // The number pad below works alike from 0: 0x63 gives "KP_3".
    if (code >= 0x70 && code <= 0x87)
        return "F" + std::to_string(code - 0x70 + 1);
    if (code >= 0x60 && code <= 0x69)
        return "KP_" + std::to_string(code - 0x60);
    static constexpr std::pair<std::uint8_t, const char*> kNames[] = {
        {0x08, "BackSpace"},  {0x09, "Tab"},          {0x0D, "Return"},      {0x13, "Pause"},  {0x1B, "Escape"},
        {0x20, "space"},      {0x21, "Prior"},        {0x22, "Next"},        {0x23, "End"},    {0x24, "Home"},
        {0x25, "Left"},       {0x26, "Up"},           {0x27, "Right"},       {0x28, "Down"},   {0x2C, "Print"},
        {0x2D, "Insert"},     {0x2E, "Delete"},       {0x6A, "KP_Multiply"}, {0x6B, "KP_Add"}, {0x6D, "KP_Subtract"},
        {0x6E, "KP_Decimal"}, {0x6F, "KP_Divide"},    {0xBA, "semicolon"},   {0xBB, "equal"},  {0xBC, "comma"},
        {0xBD, "minus"},      {0xBE, "period"},       {0xBF, "slash"},       {0xC0, "grave"},  {0xDB, "bracketleft"},
        {0xDC, "backslash"},  {0xDD, "bracketright"}, {0xDE, "apostrophe"},
    };
    for (const auto& [vk, name] : kNames)
        if (vk == code)
            return name;
    return {};
}

std::vector<std::string> MakeNames() {
    std::vector<std::string> names;
    for (const SingleAction& s : kSingles)
        names.emplace_back(s.name);
    for (const NumberedAction& n : kNumbered)
        for (int key = 1; key <= 10; ++key)
            names.push_back(n.prefix + std::to_string(key));
    names.emplace_back(kOptionsName);
    return names;
}

} // namespace

std::optional<NamedAction> ActionByName(std::string_view name) {
    for (const SingleAction& s : kSingles)
        if (name == s.name)
            return NamedAction{s.code, 0};
    if (name == kOptionsName)
        return NamedAction{kActionOptions, 0};
    for (const NumberedAction& n : kNumbered) {
        const std::string_view prefix(n.prefix);
        if (!name.starts_with(prefix))
            continue;
        const std::string_view number = name.substr(prefix.size());
        // The rest of the name is compared with the ten allowed texts and not parsed, so
        // "open-link-10" gives argument 10, while "open-link-01", "open-link-11" and a bare
        // "open-link-" match nothing.
        for (int key = 1; key <= 10; ++key)
            if (number == std::to_string(key))
                return NamedAction{n.code, key};
    }
    return std::nullopt;
}

const std::vector<std::string>& ActionNames() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> names = MakeNames();
    return names;
}

bool ActionTakesForegroundWindow(int code) {
    switch (code) {
    case kActionGrabLink:
    case kActionGrabNote:
    case kActionPasteLogin:
    case kActionPastePassword:
    case kActionOpenLinkByKey:
    case kActionPasteNoteByKey:
    case kActionGrabLinkByClick:
        return true;
    default:
        return false;
    }
}

std::string ShortcutTrigger(const HotKey& hotKey) {
    const std::string key = KeyNameOf(hotKey.key);
    if (key.empty())
        return {};
    std::string trigger;
    // One order whatever order the slot holds its function keys in.
    for (const std::uint8_t modifier : {vk::kCtrl, vk::kShift, vk::kAlt, vk::kLWin}) {
        // Both logo keys count as LOGO, so a slot with the left and the right one still gives a
        // single "LOGO+". With Alt in fn1, Ctrl in fn2 and key 0x71 the result is "CTRL+ALT+F2".
        const auto held = [&](std::uint8_t f) { return f == modifier || (modifier == vk::kLWin && f == vk::kRWin); };
        if (held(hotKey.fn1) || held(hotKey.fn2)) {
            trigger += ModifierName(modifier);
            trigger += '+';
        }
    }
    return trigger + key;
}

std::vector<ActionBinding> ActionBindings(std::span<const HotKey, kHotKeySlots> slots) {
    std::vector<ActionBinding> bindings;
    for (const SingleAction& s : kSingles)
        bindings.push_back({s.name, s.description, ShortcutTrigger(slots[s.slot])});
    for (const NumberedAction& n : kNumbered) {
        const HotKey prefix = slots[n.slot];
        for (int key = 1; key <= 10; ++key) {
            // Works on a copy, so each digit starts from the slot's own modifiers: with Ctrl and
            // Alt, key 10 gives "open-link-10" the trigger "CTRL+ALT+0". The set test below looks
            // at the prefix, because the copy has a key in any case and would yield a bare "0"
            // without modifiers.
            HotKey withDigit = prefix;
            withDigit.key = static_cast<std::uint8_t>(DigitOfKey(key));
            // A cleared prefix turns its digit shortcuts off, as on the keyboard.
            bindings.push_back({n.prefix + std::to_string(key), n.description + std::to_string(key),
                                prefix.IsSet() ? ShortcutTrigger(withDigit) : std::string()});
        }
    }
    bindings.push_back({kOptionsName, "Open the Velkin options", {}});
    return bindings;
}

} // namespace velkin
