#pragma once

#include <cstdint>

namespace velkin {

// The panel's views; also the view code of an ItemListBuffer.
enum class DataView : uint8_t {
    Tree = 0,
    Hot = 1,
    List = 2,
    ShortcutKey = 3,
    Conflict = 4,
    Help = 5,
};

// Marks the settings record, the view-state block and sync frames.
constexpr uint32_t kFrameMagic = 0x8ABCEDF6;

} // namespace velkin
