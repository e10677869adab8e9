/*
 * Lays out a generated database as numbers only: a fixed pyramid of folders, then links and notes
 * dealt out over it by chance. MakePlan takes everything from one Random, so the order of the
 * draws is part of the result, and an extra draw changes what follows it. The trash is picked
 * before the leaves are placed, shortcut keys go out after the passwords, and the totals are
 * counted from the finished items.
 */
#include "bench/BigDatabasePlan.h"

#include "bench/BigDatabaseText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velkin::bench {
namespace {

// Appends item `index` as the last child of `parent` (-1: the top level). `lastChild` is
// indexed by parent + 1.
void Place(DatabasePlan& plan, std::vector<int>& lastChild, int index, int parent) {
    // Call this once per item and in sibling order. If folder 2 gets item 4 and then item 9, item
    // 9 has 4 as its previous and lastChild[3] becomes 9.
    PlannedItem& item = plan.items[static_cast<size_t>(index)];
    item.parent = parent;
    item.previous = lastChild[static_cast<size_t>(parent + 1)];
    lastChild[static_cast<size_t>(parent + 1)] = index;
    if (parent >= 0)
        ++plan.items[static_cast<size_t>(parent)].children;
}

// Mostly the deepest folders, as people file things; now and then higher up or at the top.
int ChooseParent(Random& random, int b) {
    // With b = 10 the folder indices run level by level: 0 to 9, 10 to 109 and 110 to 1109. Each
    // return below draws within one of these ranges.
    const int level1 = b, level2 = b * b, level3 = b * b * b;
    const int p = random.Below(100);
    if (p < 90)
        return level1 + level2 + random.Below(level3);
    if (p < 97)
        return level1 + random.Below(level2);
    if (p < 99)
        return random.Below(level1);
    return -1;
}

// A few tags are used a lot and most rarely: the smaller of two draws favours low indices.
void ChooseTags(Random& random, PlannedItem& item) {
    const int wanted = 1 + random.Below(kMaxTagsPerItem);
    // A repeated tag uses up a try, so an item can end with fewer tags than wanted, but not with
    // none.
    for (int tries = 0; item.tagCount < wanted && tries < 16; ++tries) {
        // Of 90,000 equally likely pairs, 599 give tag 0 and one gives tag 299. The smaller value
        // is the same whichever call runs first.
        const auto tag = static_cast<uint16_t>(std::min(random.Below(kTagPool), random.Below(kTagPool)));
        if (std::find(item.tags, item.tags + item.tagCount, tag) == item.tags + item.tagCount)
            item.tags[item.tagCount++] = tag;
    }
}

// Keeps an item to one shortcut key at most, and keeps keys off trashed and protected items.
bool FreeForShortcut(const PlannedItem& item, ItemKind kind) {
    return item.kind == kind && item.state != 2 && item.itemPassword < 0 && item.openKey == 0 && item.pasteKey == 0;
}

// Shortcut keys 1 to 10 for links (open) and for notes (paste), on random free items.
void AssignShortcutKeys(DatabasePlan& plan, Random& random, int firstLeaf) {
    const int leaves = static_cast<int>(plan.items.size()) - firstLeaf;
    for (const ItemKind kind : {ItemKind::Link, ItemKind::Note}) {
        for (uint8_t key = 1; key <= 10; ++key) {
            // Ten items hold only seven leaves for twenty keys, so the search is bounded, and a
            // key that finds no free item stays unassigned.
            for (int tries = 0; tries < 1000; ++tries) {
                PlannedItem& item = plan.items[static_cast<size_t>(firstLeaf + random.Below(leaves))];
                if (!FreeForShortcut(item, kind))
                    continue;
                (kind == ItemKind::Link ? item.openKey : item.pasteKey) = key;
                break;
            }
        }
    }
}

} // namespace

DatabasePlan MakePlan(int count, uint64_t seed) {
    Random random(seed);
    // For 100,000 items the cube root of 1,000 gives b = 10 and 1,110 folders. For 10 items it
    // rounds to 0, is raised to 1 and gives 3 folders.
    const int b = std::max(1, static_cast<int>(std::lround(std::cbrt(count / 100.0))));
    const int level1 = b, level2 = b * b;
    const int folders = b + b * b + b * b * b;

    DatabasePlan plan;
    plan.items.resize(static_cast<size_t>(count));
    plan.tagCounts.assign(kTagPool, 0);
    std::vector<int> lastChild(static_cast<size_t>(count) + 1, -1);
    for (int i = 0; i < folders; ++i) {
        // With b = 10, folder 345 is on the third level and its parent is 10 + (345 - 110) / 10 =
        // 33, on the second.
        const int parent = i < level1            ? -1
                           : i < level1 + level2 ? (i - level1) / b
                                                 : level1 + (i - level1 - level2) / b;
        plan.items[static_cast<size_t>(i)].kind = ItemKind::Folder;
        plan.items[static_cast<size_t>(i)].expand = random.Chance(0.2);
        Place(plan, lastChild, i, parent);
    }

    // 1% of the links and notes in the trash: a partial shuffle picks them.
    std::vector<int> leaves;
    for (int i = folders; i < count; ++i)
        leaves.push_back(i);
    const int trashed = std::max(1, static_cast<int>(std::lround(count * 0.01)));
    for (int k = 0; k < trashed; ++k) {
        // Slots before k hold the leaves already picked, so drawing from k onwards cannot pick one
        // twice.
        const int pick = k + random.Below(static_cast<int>(leaves.size()) - k);
        std::swap(leaves[static_cast<size_t>(k)], leaves[static_cast<size_t>(pick)]);
        PlannedItem& item = plan.items[static_cast<size_t>(leaves[static_cast<size_t>(k)])];
        item.state = 2;
        item.inTree = false;
    }

    for (int i = folders; i < count; ++i) {
        PlannedItem& item = plan.items[static_cast<size_t>(i)];
        item.kind = random.Chance(0.55) ? ItemKind::Link : ItemKind::Note;
        if (random.Chance(0.02))
            item.itemPassword = static_cast<int8_t>(random.Below(kItemPasswordCount));
        if (random.Chance(0.7))
            ChooseTags(random, item);
        // A trashed leaf has its kind, password and tags by now, but stays out of the sibling
        // chains and child counts, with parent and previous left at -1.
        if (item.state == 2)
            continue;
        if (random.Chance(0.03))
            item.state = 1;
        Place(plan, lastChild, i, ChooseParent(random, b));
    }
    // The benchmarks open a protected note; a small database may not have one by chance.
    const auto protectedNote = [](const PlannedItem& it) { return it.kind == ItemKind::Note && it.itemPassword >= 0; };
    if (std::none_of(plan.items.begin(), plan.items.end(), protectedNote)) {
        for (int i = folders; i < count; ++i) {
            PlannedItem& item = plan.items[static_cast<size_t>(i)];
            if (item.kind == ItemKind::Note && item.state != 2) {
                // This has to come before the shortcut keys are given out, or the note could
                // already hold one.
                item.itemPassword = 0;
                break;
            }
        }
    }
    AssignShortcutKeys(plan, random, folders);

    plan.folders = folders;
    // Trashed items count among the links, notes, protected items and tags too.
    for (const PlannedItem& item : plan.items) {
        plan.links += item.kind == ItemKind::Link;
        plan.notes += item.kind == ItemKind::Note;
        plan.protectedItems += item.itemPassword >= 0;
        plan.trashed += item.state == 2;
        plan.hot += item.state == 1;
        for (int t = 0; t < item.tagCount; ++t)
            ++plan.tagCounts[item.tags[t]];
    }
    return plan;
}

} // namespace velkin::bench
