#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace velkin {

static_assert(std::endian::native == std::endian::little, "the stored records are little-endian");

// The list view's filter (532 bytes), kept in the database's view-state block. Codes:
// state 0 any, 1 hot, 2 trash, 3 not in trash; folder/protected/synchronised 0 any, 1 yes,
// 2 no; conflicted 0 no conflict copies, 1 only with a conflict, 2 only without; orderBy 0
// none, 1 created, 2 modified, 3 title, 4 address; direction 0 none, 1 ascending,
// 2 descending; searchScope 1 title, 2 address, else both; link 0 any, 1 links, 2 no links.
struct FilterSettings {
    uint8_t state = 0;
    uint8_t folder = 0;
    uint8_t isProtected = 0;
    uint8_t synchronised = 0;
    uint8_t conflicted = 0;
    uint8_t orderBy = 0;
    uint8_t direction = 0;
    uint8_t searchScope = 0;
    uint8_t link = 0;
    uint8_t reserved[3] = {};
    int32_t firstRow = 0; // paging offset
    int32_t rowCount = 0; // paging size
    char searchText[256] = {}; // UTF-8, NUL-terminated
    char tagText[256] = {};    // UTF-8, NUL-terminated
};

static_assert(sizeof(FilterSettings) == 532);
static_assert(offsetof(FilterSettings, link) == 8);
static_assert(offsetof(FilterSettings, firstRow) == 12);
static_assert(offsetof(FilterSettings, rowCount) == 16);
static_assert(offsetof(FilterSettings, searchText) == 20);
static_assert(offsetof(FilterSettings, tagText) == 276);

} // namespace velkin
