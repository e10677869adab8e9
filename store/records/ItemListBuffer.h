#pragma once

#include "store/records/DataView.h"
#include "store/records/FixedText.h"
#include "store/records/TreeRow.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// The fixed part of one item in a view block (44 bytes); the plain title and address follow,
// each with its NUL, their lengths counting the NUL (0 and no bytes when empty).
struct ItemRow {
    UuidText uuid;
    uint8_t n8State = 0;
    uint8_t isProtected = 0; // szChecksum not empty
    uint8_t n8Conflict = 0;
    uint8_t n8Browser = 0;
    uint8_t zero27 = 0;
    uint8_t n8OpenUrlKey = 0;
    uint8_t n8PasteKey = 0;
    uint8_t hasChildren = 0; // nChildren > 0
    uint8_t zero31[5] = {};
    uint32_t titleLength = 0;
    uint32_t urlLength = 0;
};

static_assert(sizeof(ItemRow) == 44);
static_assert(offsetof(ItemRow, n8State) == 23);
static_assert(offsetof(ItemRow, n8OpenUrlKey) == 28);
static_assert(offsetof(ItemRow, hasChildren) == 30);
static_assert(offsetof(ItemRow, titleLength) == 36);
static_assert(offsetof(ItemRow, urlLength) == 40);

// The 20-byte head of a view block.
struct ItemListHeader {
    uint32_t totalSize = 0;
    uint8_t zero4 = 0;
    uint8_t view = 0;
    uint8_t marker = kMarker;
    uint8_t zero7 = 0;
    uint32_t itemBytes = 0;
    uint32_t itemCount = 0;
    uint32_t treeBytes = 0;

    static constexpr uint8_t kMarker = 149;
};

static_assert(sizeof(ItemListHeader) == 20);
static_assert(offsetof(ItemListHeader, itemBytes) == 8);
static_assert(offsetof(ItemListHeader, treeBytes) == 16);

struct ItemListEntry {
    ItemRow row; // titleLength and urlLength are set from the texts
    std::string title;
    std::string url;
};

// One block for a view: header, item rows, tree rows. The views and the store exchange it
// as one piece of memory, so its byte layout is fixed.
struct ItemListBuffer {
    DataView view = DataView::Tree;
    std::vector<ItemListEntry> items;
    std::vector<TreeRow> tree;

    std::string Build() const;
    // Nothing when the block is damaged: a wrong marker, sizes that disagree, texts without NUL.
    static std::optional<ItemListBuffer> Parse(std::string_view block);
};

} // namespace velkin
