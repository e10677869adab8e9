#pragma once

#include <array>
#include <cstdint>

namespace velkin {

// Which keys are down, followed from the key events themselves so that it matches the order
// in which events are handled (a query of the keyboard would answer for a later moment).
// Keys are told apart by their physical code, so that releasing one of two held Ctrl keys
// leaves Ctrl down.
class KeyDownState {
public:
    // A repeated press of a key already down changes nothing.
    void Press(std::uint8_t physicalKey, std::uint8_t virtualKey);
    // A release of a key not down changes nothing.
    void Release(std::uint8_t physicalKey);
    void Clear();

    bool Down(std::uint8_t virtualKey) const { return m_downCount[virtualKey] > 0; }

private:
    std::array<std::uint8_t, 256> m_virtualKeyOf{}; // 0: that physical key is up
    std::array<std::uint8_t, 256> m_downCount{};
};

} // namespace velkin
