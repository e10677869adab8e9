// The tree rows as the tree view reads them, and tree saves with their trash lists.

#include "store/fields/Identifiers.h"
#include "tests/store/items/ItemStoreFixture.h"

#include <algorithm>
#include <map>

namespace velkin::testing {
namespace {

using TreeStore = ItemStoreTest;

// An empty parent puts the row at the root, and an empty previous uuid makes it the first among
// its siblings. Both are strings side by side, so swapping them compiles but describes another
// layout.
TreeRow Row(const std::string& uuid, const std::string& parent, const std::string& previous, uint32_t children,
            uint8_t expand) {
    TreeRow r;
    r.uuid = uuid;
    r.parentUuid = parent;
    r.previousUuid = previous;
    r.nChildren = children;
    r.bExpand = expand;
    return r;
}

// Lets the tests look rows up by uuid without relying on their order. Rows with the same uuid
// collapse into one, the last winning, so the size of the map is the number of different uuids.
std::map<std::string, TreeRow> ByUuid(const std::vector<TreeRow>& rows) {
    std::map<std::string, TreeRow> out;
    for (const TreeRow& r : rows)
        out[r.uuid.str()] = r;
    return out;
}

TEST_P(TreeStore, ItemsWithoutTreeRowsReadAsRootRows) {
    // No tree was ever saved here, so the rows checked below are made up by the view from the
    // items alone.
    const std::string a = NewNote("a"), b = NewNote("b"), c = NewLink("c", "http://c.example");
    const ItemListBuffer view = View(DataView::Tree);
    ASSERT_EQ(view.tree.size(), 3u);
    for (const TreeRow& r : view.tree) {
        EXPECT_TRUE(r.parentUuid.empty());
        EXPECT_TRUE(r.previousUuid.empty());
        EXPECT_EQ(r.nChildren, 0u);
        EXPECT_EQ(r.bExpand, 0);
    }
    const auto rows = ByUuid(view.tree);
    EXPECT_TRUE(rows.count(a) && rows.count(b) && rows.count(c));
}

TEST_P(TreeStore, SaveTreeStoresTheLayoutAndReadsItBack) {
    const std::string folder = NewNote("folder"), first = NewNote("first"), second = NewNote("second");
    // The item rows are marked synchronised so that the check further down can show that saving a
    // layout leaves them alone.
    Exec("UPDATE vk_item SET bSynced=1");
    TreeSaveBuffer save;
    // The folder is expanded and has two children: "first" has no predecessor, and "second"
    // follows it.
    save.rows = {Row(folder, "", "", 2, 1), Row(first, folder, "", 0, 0), Row(second, folder, first, 0, 0)};
    // SaveTree is given the built block here and the buffer itself further down; both forms must
    // work.
    ASSERT_TRUE(store.SaveTree(save.Build(), true));

    const auto rows = ByUuid(View(DataView::Tree).tree);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(folder).nChildren, 2u);
    EXPECT_EQ(rows.at(folder).bExpand, 1);
    EXPECT_EQ(rows.at(second).parentUuid.str(), folder);
    EXPECT_EQ(rows.at(second).previousUuid.str(), first);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tree WHERE bSynced=0"), 3);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE bSynced=1"), 3); // item rows untouched

    // Rows come ordered by their parent: the root rows first.
    const ItemListBuffer view = View(DataView::Tree);
    EXPECT_TRUE(view.tree.front().parentUuid.empty());

    // A later save names one item; the others keep their places.
    TreeSaveBuffer move;
    // Moves "second" out of the folder to the root, right after the folder.
    move.rows = {Row(second, "", folder, 0, 0)};
    ASSERT_TRUE(store.SaveTree(move, true));
    const auto after = ByUuid(View(DataView::Tree).tree);
    EXPECT_TRUE(after.at(second).parentUuid.empty());
    EXPECT_EQ(after.at(first).parentUuid.str(), folder);
}

TEST_P(TreeStore, ATrashListOnlyMovesItemsIntoTheTrash) {
    const std::string a = NewNote("a", "doc a"), b = NewNote("b"), c = NewNote("c");
    TreeSaveBuffer layout;
    // The notes are nested: a holds b, and b holds c.
    layout.rows = {Row(a, "", "", 1, 1), Row(b, a, "", 1, 1), Row(c, b, "", 0, 0)};
    ASSERT_TRUE(store.SaveTree(layout, true));
    Exec("UPDATE vk_tree SET bSynced=1");
    Exec("UPDATE vk_item SET bSynced=1,nUpdateTime=3");

    TreeSaveBuffer trash; // N = 0, M = 2
    trash.trashed = {UuidText(a), UuidText(b)};
    ASSERT_TRUE(store.SaveTree(trash.Build(), true));
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE n8State=2"), 2);
    // The note c lies inside b but is not on the list, and it stays out of the trash: the list
    // must name each item that is to go, children included.
    EXPECT_EQ(Number("SELECT n8State FROM vk_item WHERE szUuid=?", c), 0);
    // All three columns were 1 before, so the sum falls from 3 to 0 only when the row is closed,
    // childless and marked as changed.
    EXPECT_EQ(Number("SELECT nChildren+bExpand+bSynced FROM vk_tree WHERE szUuid=?", a), 0);
    EXPECT_EQ(Text("SELECT szParentUuid FROM vk_tree WHERE szUuid=?", b), a); // links are kept
    // The trashed item rows are unsynchronised, so that the trash state reaches the server; the
    // times stay, and the item left out keeps its sync state.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE nUpdateTime=3"), 3);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE bSynced=0 AND n8State=2"), 2);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_item WHERE szUuid=?", c), 1);
    // Content stays: a save changes tree rows in place and never deletes anything.
    EXPECT_EQ(store.LoadItem(a, "")->doc, "doc a");

    // The view has no tree rows for the two trashed notes, but still has one for c although its
    // parent is now in the trash.
    const auto rows = ByUuid(View(DataView::Tree).tree);
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows.count(c));
}

TEST_P(TreeStore, RowsWithAnotherUuidLengthAreSkipped) {
    const std::string a = NewNote("a"), b = NewNote("b");
    TreeSaveBuffer save;
    // The uuids here have 21, 22 and 0 characters. Only the one with 22 is stored, and the others
    // do not make the save fail.
    save.rows = {Row(a.substr(0, 21), "", "", 4, 1), Row(b, "", "", 0, 1), Row("", "", "", 0, 0)};
    ASSERT_TRUE(store.SaveTree(save, true));
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tree"), 1);
    EXPECT_EQ(Number("SELECT bExpand FROM vk_tree WHERE szUuid=?", b), 1);
}

TEST_P(TreeStore, NothingIsSavedWithoutTheFlagOrFromADamagedBlock) {
    const std::string a = NewNote("a");
    TreeSaveBuffer save;
    save.rows = {Row(a, "", "", 0, 1)};
    EXPECT_FALSE(store.SaveTree(save, false));
    EXPECT_FALSE(store.SaveTree(save.Build(), false));
    // One byte is missing at the end, so the block no longer holds all that it was built with.
    std::string damaged = save.Build();
    damaged.pop_back();
    EXPECT_FALSE(store.SaveTree(damaged, true));
    EXPECT_FALSE(store.SaveTree(std::string_view(), true));
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tree"), 0);
}

TEST_P(TreeStore, AFailedSaveLeavesNothingBehind) {
    const std::string a = NewNote("a"), b = NewNote("b"), c = NewNote("c");
    // A failure at the third row, after two rows and before the trash list.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON vk_tree WHEN NEW.szUuid='" + c +
         "' BEGIN SELECT RAISE(ABORT,'refused'); END;");
    TreeSaveBuffer save;
    save.rows = {Row(a, "", "", 0, 0), Row(b, "", a, 0, 0), Row(c, "", b, 0, 0)};
    save.trashed = {UuidText(a)};
    EXPECT_FALSE(store.SaveTree(save, true));
    // The rows of a and b come before the refused one and are taken back with it, so a save is
    // stored either whole or not at all.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tree"), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE n8State=2"), 0);
}

TEST_P(TreeStore, TrashAndConflictCopiesHaveNoTreeRows) {
    const std::string normal = NewNote("normal"), hot = NewNote("hot"), trashed = NewNote("trashed"),
                      copy = NewNote("copy");
    Exec("UPDATE vk_item SET n8State=1 WHERE szUuid='" + hot + "'");
    Exec("UPDATE vk_item SET n8State=2 WHERE szUuid='" + trashed + "'");
    // This one is still in the normal state, so it is the conflict mark alone that keeps the copy
    // out of the tree.
    Exec("UPDATE vk_item SET n8Conflict=2 WHERE szUuid='" + copy + "'");
    const auto rows = ByUuid(View(DataView::Tree).tree);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.count(normal) && rows.count(hot));
    // The item rows of the tree view still show the trash (the view puts it in its folder).
    EXPECT_EQ(View(DataView::Tree).items.size(), 3u);
}

TEST_P(TreeStore, ReadTreeRowsAppendsToTheCallersBlock) {
    NewNote("a");
    NewNote("b");
    auto db = Raw();
    // The returned size covers the appended rows alone, without the four bytes that were already
    // in the block.
    std::string block = "head";
    const auto bytes = store.ReadTreeRows(*db, block);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, 2 * sizeof(TreeRow));
    EXPECT_EQ(block.size(), 4 + 2 * sizeof(TreeRow));
    EXPECT_EQ(block.substr(0, 4), "head");

    // Without the table the query fails, which is the simplest way to get an error in the middle
    // of a read.
    db->execDML("DROP TABLE vk_tree;");
    EXPECT_FALSE(store.ReadTreeRows(*db, block)); // a failure leaves the block as it was
    EXPECT_EQ(block.size(), 4 + 2 * sizeof(TreeRow));
}

INSTANTIATE_TEST_SUITE_P(Keys, TreeStore, ::testing::Bool(), KeyName);

} // namespace
} // namespace velkin::testing
