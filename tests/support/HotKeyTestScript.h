#pragma once

#include "capture/HotKeyActions.h"
#include "tests/support/platform/FakeInputPlatform.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkin::testing {

// One WM_VK_HOTKEY as the detector posted it.
struct HotKeyPost {
    int code = 0;
    int argument = 0;
    std::uint64_t window = 0;
    friend bool operator==(const HotKeyPost&, const HotKeyPost&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const HotKeyPost& p) {
    return out << "{code " << p.code << ", key " << p.argument << ", window " << p.window << "}";
}

// The work window's side of the detector: a locked flag and the posts, kept in order.
class RecordingHost : public HotKeyHost {
public:
    bool locked = false;
    std::vector<HotKeyPost> posts;

    bool Locked() const override { return locked; }
    void PostHotKey(int code, int argument, std::uint64_t window) override {
        posts.push_back({code, argument, window});
    }
};

// A virtual-key code by the name a person would write: "Ctrl", "Shift", "Alt", "LWin",
// "RWin", "Esc", "F1" to "F24", "Num0" to "Num9", a letter or digit, or "0xDF".
inline std::uint8_t KeyByName(const std::string& name) {
    if (name == "Ctrl")
        return 0x11;
    if (name == "Shift")
        return 0x10;
    if (name == "Alt")
        return 0x12;
    if (name == "LWin")
        return 0x5B;
    if (name == "RWin")
        return 0x5C;
    if (name == "Esc")
        return 0x1B;
    if (name.size() == 1)
        return static_cast<std::uint8_t>(name[0]);
    if (name.rfind("0x", 0) == 0)
        return static_cast<std::uint8_t>(std::stoi(name.substr(2), nullptr, 16));
    if (name.rfind("Num", 0) == 0)
        return static_cast<std::uint8_t>(0x60 + std::stoi(name.substr(3)));
    if (name[0] == 'F')
        return static_cast<std::uint8_t>(0x6F + std::stoi(name.substr(1)));
    throw std::invalid_argument("no key named " + name);
}

// Plays a user's input on the fake desktop. Words, separated by blanks:
//   +KEY / -KEY   press / release a key (names as KeyByName)
//   KEY           press and release it
//   M+ / M-       press / release the middle button
//   wait:MS       let MS milliseconds pass
//   under:W       the window under the cursor is now W
//   fg:W          the foreground window is now W
inline void Play(FakeInputPlatform& input, const std::string& script) {
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        if (word == "M+")
            input.PressButton(kMiddleButton);
        else if (word == "M-")
            input.ReleaseButton(kMiddleButton);
        else if (word.rfind("wait:", 0) == 0)
            input.Advance(static_cast<std::uint32_t>(std::stoul(word.substr(5))));
        else if (word.rfind("under:", 0) == 0)
            input.SetWindowUnderCursor(std::stoull(word.substr(6)));
        else if (word.rfind("fg:", 0) == 0)
            input.SetForegroundWindow(std::stoull(word.substr(3)));
        else if (word[0] == '+' && word.size() > 1)
            input.PressKey(KeyByName(word.substr(1)));
        else if (word[0] == '-' && word.size() > 1)
            input.ReleaseKey(KeyByName(word.substr(1)));
        else {
            input.PressKey(KeyByName(word));
            input.ReleaseKey(KeyByName(word));
        }
    }
}

} // namespace velkin::testing
