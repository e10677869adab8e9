#pragma once

#include "store/records/TreeRow.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// The block the tree view hands to the tree save: N (32 bits), M (32 bits), N tree rows of 76
// bytes, then M trashed item identifiers of 23 bytes each.
struct TreeSaveBuffer {
    std::vector<TreeRow> rows;
    std::vector<UuidText> trashed;

    std::string Build() const;
    // Nothing when the counts do not match the block's length.
    static std::optional<TreeSaveBuffer> Parse(std::string_view block);
};

} // namespace velkin
