#pragma once

#include <cstdint>

namespace velkin {

// The Windows virtual-key code of an X key symbol, so that stored hot keys mean the same keys
// on every system: letters, digits, F1 to F24, the number pad, punctuation, navigation and
// editing keys, the function keys (both Control keys give 0x11, both Shift keys 0x10, both
// Alt keys 0x12, Super_L 0x5B, Super_R 0x5C) and the media keys. kNoVirtualKey (0xFF) for
// every other symbol.
std::uint8_t KeySymToVirtualKey(unsigned long keySym);

// The virtual-key code of a key from the symbols of its first two levels (unshifted and
// shifted): a letter on either level gives the letter, a digit on either level the digit (so
// the top row means 1 to 0 on layouts that put symbols first), else the first level's symbol
// decides, else the second's.
std::uint8_t KeyLevelsToVirtualKey(unsigned long level1, unsigned long level2);

} // namespace velkin
