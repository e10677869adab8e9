#pragma once

#include "store/records/DataView.h"
#include "store/records/FilterSettings.h"
#include "store/records/FixedText.h"

namespace velkin {

// The view state each database remembers (656 bytes in vk_user.blobState). A stored block of
// another length, or without the marker, is ignored.
struct DbStateBlock {
    uint32_t marker = kFrameMagic;
    FilterSettings filter;
    UuidText treeSelected;
    UuidText hotSelected;
    UuidText shortcutSelected;
    UuidText listSelected;
    UuidText conflictUuid; // the item whose conflict is being viewed
    uint8_t foldAll = 0;
    uint8_t currentView = 0; // DataView
    uint8_t returnView = 0;  // the view to go back to from the conflict or help view
    uint8_t reserved[2] = {};
};

static_assert(sizeof(DbStateBlock) == 656);
static_assert(offsetof(DbStateBlock, filter) == 4);
static_assert(offsetof(DbStateBlock, treeSelected) == 536);
static_assert(offsetof(DbStateBlock, hotSelected) == 559);
static_assert(offsetof(DbStateBlock, shortcutSelected) == 582);
static_assert(offsetof(DbStateBlock, listSelected) == 605);
static_assert(offsetof(DbStateBlock, conflictUuid) == 628);
static_assert(offsetof(DbStateBlock, foldAll) == 651);
static_assert(offsetof(DbStateBlock, currentView) == 652);
static_assert(offsetof(DbStateBlock, returnView) == 653);

} // namespace velkin
