#pragma once

#include "store/records/FixedText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velkin {

// A request to change one item: every number -1 and every text absent means "keep".
struct ItemChange {
    // The text references in their fixed order; SetItemText addresses them by this number.
    enum TextSlot : int {
        Title = 0,
        Url = 1,
        Tags = 2,
        Reserved3 = 3,
        Reserved4 = 4,
        ItemPassword = 5, // needed to write login, password or doc of a protected item
        Login = 6,
        Password = 7,
        Doc = 8,
    };
    static constexpr int kTextSlots = 9;

    UuidText uuid;
    int32_t state = -1;
    int32_t browser = -1;
    int32_t pasteKey = -1;
    int32_t openUrlKey = -1;
    int32_t reserved = -1;
    int16_t firstVisibleChar = -1; // written with a new doc; negative counts as 0
    int16_t reserved2 = -1;
    std::array<std::optional<std::string>, kTextSlots> texts;

    std::optional<std::string>& text(TextSlot slot) { return texts[slot]; }
    const std::optional<std::string>& text(TextSlot slot) const { return texts[slot]; }
};

} // namespace velkin
