#pragma once

#include <array>
#include <cstdint>

typedef struct _XDisplay Display;

namespace velkin {

// The virtual-key code of every key code of the X keyboard, and back: read from the server's
// keyboard mapping, again whenever the mapping changes.
class X11KeyCodeMap {
public:
    // Reads the mapping of `display`; keys without a code keep kNoVirtualKey. False when the
    // server gave no mapping (every key is then without a code).
    bool Load(Display* display);
    // From symbols laid out as XGetKeyboardMapping returns them: `perKey` symbols for each key
    // code from `firstKeyCode` on.
    void Build(const unsigned long* symbols, int firstKeyCode, int keyCodeCount, int perKey);

    std::uint8_t VirtualKey(std::uint8_t keyCode) const { return m_virtualKey[keyCode]; }
    // The first key code that gives `virtualKey`, or 0 when the keyboard has none.
    std::uint8_t KeyCode(std::uint8_t virtualKey) const { return m_keyCode[virtualKey]; }

private:
    std::array<std::uint8_t, 256> m_virtualKey{};
    std::array<std::uint8_t, 256> m_keyCode{};
};

} // namespace velkin
