#pragma once

#include "store/records/FixedText.h"

#include <cstdint>

namespace velkin {

// One item's place in the tree (76 bytes); the unit of view blocks and of tree saves.
struct TreeRow {
    uint32_t nChildren = 0;
    UuidText uuid;
    UuidText parentUuid;   // empty at the root
    UuidText previousUuid; // empty for a first child
    uint8_t bExpand = 0;
    uint8_t reserved[2] = {};
};

static_assert(sizeof(TreeRow) == 76);
static_assert(offsetof(TreeRow, uuid) == 4);
static_assert(offsetof(TreeRow, parentUuid) == 27);
static_assert(offsetof(TreeRow, previousUuid) == 50);
static_assert(offsetof(TreeRow, bExpand) == 73);

} // namespace velkin
