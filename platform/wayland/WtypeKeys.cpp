/*
 * Translates Windows virtual-key codes into wtype's names and argument lists. Stroke first asks
 * whether the code is a modifier, which only updates m_held; another key going down gets a list
 * built around the modifiers held. The result depends on earlier strokes, so they must be passed
 * in the order they were made.
 */
#include "platform/wayland/WtypeKeys.h"

#include <algorithm>

namespace velkin {

// The general, left and right codes share one name, so both shift keys are a single entry in
// m_held.
std::optional<std::string> WtypeModifier(std::uint8_t vk) {
    switch (vk) {
    case 0x10:
    case 0xA0:
    case 0xA1:
        return "shift";
    case 0x11:
    case 0xA2:
    case 0xA3:
        return "ctrl";
    case 0x12:
    case 0xA4:
    case 0xA5:
        return "alt";
    case 0x5B:
    case 0x5C:
        return "logo";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> WtypeKeyName(std::uint8_t vk) {
    // Letter codes equal the capital's ASCII value, but the name is lower case: 0x41 gives "a",
    // and a capital comes from a held shift.
    if (vk >= 'A' && vk <= 'Z')
        return std::string(1, static_cast<char>(vk - 'A' + 'a'));
    if (vk >= '0' && vk <= '9')
        return std::string(1, static_cast<char>(vk));
    // 0x70 gives F1, 0x7B gives F12 and 0x87 gives F24.
    if (vk >= 0x70 && vk <= 0x87)
        return "F" + std::to_string(vk - 0x70 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return "KP_" + std::to_string(vk - 0x60);
    switch (vk) {
    case 0x08:
        return "BackSpace";
    case 0x09:
        return "Tab";
    case 0x0D:
        return "Return";
    case 0x1B:
        return "Escape";
    case 0x20:
        return "space";
    case 0x21:
        return "Prior";
    case 0x22:
        return "Next";
    case 0x23:
        return "End";
    case 0x24:
        return "Home";
    case 0x25:
        return "Left";
    case 0x26:
        return "Up";
    case 0x27:
        return "Right";
    case 0x28:
        return "Down";
    case 0x2D:
        return "Insert";
    case 0x2E:
        return "Delete";
    default:
        return std::nullopt;
    }
}

WtypeKeys::Step WtypeKeys::Stroke(const KeyStroke& stroke) {
    if (const auto modifier = WtypeModifier(stroke.virtualKey)) {
        // A repeated press adds no second entry, and a release without a press is ignored.
        const auto at = std::find(m_held.begin(), m_held.end(), *modifier);
        if (stroke.down && at == m_held.end())
            m_held.push_back(*modifier);
        else if (!stroke.down && at != m_held.end())
            m_held.erase(at);
        return {true, {}};
    }
    const auto name = WtypeKeyName(stroke.virtualKey);
    // A default Step has known set to false, which makes SendKeys stop.
    if (!name)
        return {};
    if (!stroke.down)
        return {true, {}};
    // Modifiers are released in reverse order: with ctrl then shift held, V gives -M ctrl -M shift
    // -k v -m shift -m ctrl.
    Step step{true, {}};
    for (const std::string& modifier : m_held)
        step.args.insert(step.args.end(), {"-M", modifier});
    step.args.insert(step.args.end(), {"-k", *name});
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
        step.args.insert(step.args.end(), {"-m", *it});
    return step;
}

} // namespace velkin
