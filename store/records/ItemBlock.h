#pragma once

#include "store/records/ItemListBuffer.h"

#include <optional>
#include <string_view>
#include <vector>

namespace velkin {

// One item of a view block, its texts pointing into the block.
struct BlockItem {
    ItemRow row;
    std::string_view title;
    std::string_view url;
};

// A view block (ItemListBuffer) read in place: the item rows with views of their texts, and
// the tree rows copied out (they sit at any alignment in the block).
struct ItemBlock {
    DataView view = DataView::Tree;
    std::vector<BlockItem> items;
    std::vector<TreeRow> tree;

    // Nothing when the block is damaged (shorter than its header, a wrong marker, sizes that
    // disagree, texts without their NUL). The block must outlive the result.
    static std::optional<ItemBlock> Read(std::string_view block);
};

} // namespace velkin
