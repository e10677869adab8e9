#pragma once

// The shape of a generated database, decided before any text is made: which items are
// folders, links or notes, where each sits in the tree, which are hot, protected, in the
// trash or on a shortcut key, and which tags they carry.

#include <cstdint>
#include <vector>

namespace velkin::bench {

enum class ItemKind : uint8_t { Folder, Note, Link };

constexpr int kTagPool = 300;
constexpr int kMaxTagsPerItem = 4;
constexpr int kItemPasswordCount = 4;

struct PlannedItem {
    ItemKind kind = ItemKind::Note;
    uint8_t state = 0; // 0, 1 hot, 2 in the trash
    uint8_t openKey = 0;
    uint8_t pasteKey = 0;
    int8_t itemPassword = -1; // which of the item passwords protects it; -1 none
    bool inTree = true;       // an item in the trash has left the tree
    bool expand = false;
    uint8_t tagCount = 0;
    uint16_t tags[kMaxTagsPerItem] = {};
    int parent = -1;   // index of the folder; -1 at the top
    int previous = -1; // index of the sibling before; -1 for a first child
    int children = 0;
};

struct DatabasePlan {
    std::vector<PlannedItem> items; // folders first, parents before their children
    std::vector<int> tagCounts;     // items per tag of the pool
    int folders = 0;
    int links = 0;
    int notes = 0;
    int protectedItems = 0;
    int trashed = 0;
    int hot = 0;
};

// `items` of at least 10. Three levels of folders (b, b² and b³ of them, b about the cube
// root of items/100: ten for 100,000 items) with the links and notes mostly in the deepest,
// which makes the tree four levels deep.
DatabasePlan MakePlan(int items, uint64_t seed);

} // namespace velkin::bench
