#pragma once

#include "config/HotKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace velkin {

// The five function keys of a hot key, in the order in which a captured combination lists
// them: Ctrl, Shift, Alt, LWin, RWin.
inline constexpr std::array<std::uint8_t, 5> kFunctionKeyOrder{vk::kCtrl, vk::kShift, vk::kAlt, vk::kLWin, vk::kRWin};

inline constexpr bool IsFunctionKey(std::uint8_t code) {
    for (const std::uint8_t key : kFunctionKeyOrder) {
        if (key == code)
            return true;
    }
    return false;
}

// Which of the five function keys are down at one moment, one bit each in kFunctionKeyOrder.
class FunctionKeySet {
public:
    constexpr FunctionKeySet() = default;
    constexpr explicit FunctionKeySet(std::uint8_t bits) : m_bits(bits) {}

    // Reads the five keys of anything with KeyDown(virtualKey).
    template <class KeyState> static FunctionKeySet Read(const KeyState& keys) {
        std::uint8_t bits = 0;
        for (std::size_t i = 0; i < kFunctionKeyOrder.size(); ++i) {
            if (keys.KeyDown(kFunctionKeyOrder[i]))
                bits |= static_cast<std::uint8_t>(1u << i);
        }
        return FunctionKeySet(bits);
    }
    static constexpr FunctionKeySet Of(std::initializer_list<std::uint8_t> keys) {
        std::uint8_t bits = 0;
        for (const std::uint8_t key : keys) {
            for (std::size_t i = 0; i < kFunctionKeyOrder.size(); ++i) {
                if (kFunctionKeyOrder[i] == key)
                    bits |= static_cast<std::uint8_t>(1u << i);
            }
        }
        return FunctionKeySet(bits);
    }

    constexpr bool Down(std::uint8_t key) const {
        for (std::size_t i = 0; i < kFunctionKeyOrder.size(); ++i) {
            if (kFunctionKeyOrder[i] == key)
                return (m_bits >> i) & 1u;
        }
        return false;
    }
    constexpr std::uint8_t Bits() const { return m_bits; }
    friend constexpr bool operator==(FunctionKeySet, FunctionKeySet) = default;

private:
    std::uint8_t m_bits = 0;
};

} // namespace velkin
