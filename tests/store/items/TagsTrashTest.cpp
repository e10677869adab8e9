// Tags with their counts, deleting items, emptying the trash and settling conflicts.

#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "tests/store/items/ItemStoreFixture.h"

namespace velkin::testing {
namespace {

using TagsTrash = ItemStoreTest;

// The steps run in order on two notes and build on each other, so a row of the table makes sense
// only together with those before it. After each step the test compares the changed item's own
// list and the count that both items share through the tag row.
TEST_P(TagsTrash, TagsAreWholeEntriesWithCounts) {
    const std::string a = NewNote("a"), b = NewNote("b");
    auto tags = [&](const std::string& uuid) { return store.LoadItem(uuid, "").value().tags; };
    // Titles are stored scrambled, so the title is scrambled with the same key before it is
    // compared. -1 means that there is no tag row, which keeps a removed row apart from a row
    // whose count is 0.
    auto count = [&](const std::string& title) {
        auto db = Raw();
        CppSQLite3Statement s = db->compileStatement("SELECT nCounts FROM vk_tag WHERE szTitle=?");
        s.bind(1, ScrambleText(title, key()));
        CppSQLite3Query q = s.execQuery();
        return q.eof() ? -1 : q.getIntField(0);
    };
    // listAfter is the list of the item named by uuid alone, while countAfter belongs to the title
    // and so covers both items.
    struct Step {
        std::string uuid;
        bool remove;
        std::string title;
        bool result;
        std::string listAfter;
        int countAfter;
    };
    // The count of "work" goes 1, 2, stays 2 on the repeated add, drops to 1 when b gives it up,
    // and its row is gone once a does too. Taking "or" out of "work,or,ork," must leave
    // "work,ork,": a plain text search would hit the "or" inside "work" first.
    const Step steps[] = {
        {a, false, "work", true, "work,", 1},       {b, false, "work", true, "work,", 2},
        {a, false, "work", false, "work,", 2}, // already carried: nothing changes
        {a, false, "or", true, "work,or,", 1}, // contained in another title: its own entry
        {a, false, "ork", true, "work,or,ork,", 1}, {a, true, "wor", false, "work,or,ork,", -1}, // not carried
        {a, true, "or", true, "work,ork,", -1},     {b, true, "work", true, "", 1},
        {a, true, "work", true, "ork,", -1}, // last use: the tag row goes
    };
    for (const Step& s : steps) {
        EXPECT_EQ(store.SetItemTag(s.uuid, s.remove, s.title), s.result) << s.title;
        EXPECT_EQ(tags(s.uuid), s.listAfter) << s.title;
        EXPECT_EQ(count(s.title), s.countAfter) << s.title;
    }
    // This reads the raw column rather than going through LoadItem: the list is stored scrambled,
    // and its closing comma is part of the scrambled text.
    EXPECT_EQ(Text("SELECT szTags FROM vk_item WHERE szUuid=?", a), ScrambleText("ork,", key()));
    // Both removed tag rows were logged for the server, as tags.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted WHERE n8DataType=2"), 2);
    // The total equals the count for type 2 above, so removing "or" and "work" logged two tag rows
    // and nothing else.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 2);
}

TEST_P(TagsTrash, ATagChangeMarksTheItemChanged) {
    const std::string a = NewNote("a");
    // The time is set back to 1 because the note was made moments ago; a new time taken within the
    // same second could not be told from the old one.
    Exec("UPDATE vk_item SET bSynced=1,nUpdateTime=1");
    ASSERT_TRUE(store.SetItemTag(a, false, "\xe6\x97\x85\xe8\xa1\x8c"));
    EXPECT_EQ(Number("SELECT bSynced FROM vk_item"), 0);
    EXPECT_GT(Number("SELECT nUpdateTime FROM vk_item"), 1);
    EXPECT_EQ(Text("SELECT szTitle FROM vk_tag"), ScrambleText("\xe6\x97\x85\xe8\xa1\x8c", key()));
    // A tag row gets a 22-character uuid of its own, the same length as an item's.
    EXPECT_EQ(Number("SELECT length(szUuid) FROM vk_tag"), 22);
    // The new tag row starts out unsynchronised, like the item that was given the tag.
    EXPECT_EQ(Number("SELECT bSynced FROM vk_tag"), 0);
}

TEST_P(TagsTrash, BadTagTitlesAndFullListsChangeNothing) {
    const std::string a = NewNote("a");
    // Refused are an empty title, one byte more than the limit of 64, a title holding the comma
    // that separates entries, and one with a NUL inside. The last needs its explicit length 3:
    // without it the string would end at the NUL and be the valid title "a".
    for (const std::string& title : {std::string(), std::string(65, 'x'), std::string("a,b"), std::string("a\0b", 3)})
        EXPECT_FALSE(store.SetItemTag(a, false, title)) << title;
    EXPECT_TRUE(store.SetItemTag(a, false, std::string(64, 'x')));
    // Three entries of 65 bytes and one of 60 fill the 255 bytes exactly; one more is refused.
    ASSERT_TRUE(store.SetItemTag(a, false, std::string(64, 'y')));
    ASSERT_TRUE(store.SetItemTag(a, false, std::string(64, 'z')));
    ASSERT_TRUE(store.SetItemTag(a, false, std::string(59, 'w')));
    const std::string full = store.LoadItem(a, "")->tags;
    EXPECT_EQ(full.size(), 255u);
    // Even this shortest title takes two bytes with its comma, which would make the list 257 bytes
    // long.
    EXPECT_FALSE(store.SetItemTag(a, false, "v"));
    EXPECT_EQ(store.LoadItem(a, "")->tags, full);
    // The four accepted titles have rows. The refused "v" has none, so a list that is full must
    // not leave a new tag row behind.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tag"), 4);
}

TEST_P(TagsTrash, RemovingATagWithoutATagRowStillChangesTheList) {
    const std::string a = NewNote("a");
    // Writing the whole list as item text puts "ghost" on the item without a tag row for it, which
    // is the state this test needs.
    ASSERT_TRUE(store.SetItemText(ItemChange::Tags, a, "ghost,kept,", ""));
    EXPECT_TRUE(store.SetItemTag(a, true, "ghost"));
    EXPECT_EQ(store.LoadItem(a, "")->tags, "kept,");
    // No tag row was removed, so there is nothing to log.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 0);

    auto db = Raw();
    // With true, a title that has no tag row counts as success. With false, a title of 65 bytes or
    // an empty one is refused, the same bounds that SetItemTag keeps.
    EXPECT_TRUE(store.AdjustTagCount(*db, "never used", true));
    EXPECT_FALSE(store.AdjustTagCount(*db, std::string(65, 'x'), false));
    EXPECT_FALSE(store.AdjustTagCount(*db, "", false));
}

TEST_P(TagsTrash, DeleteItemTakesItsRowsAndLogsIt) {
    const std::string a = NewNote("a", "doc"), copy = NewNote("copy", "copy doc");
    // Together with the contents above and the tree save below, this gives the item a row in each
    // table that the checks look at.
    ASSERT_TRUE(store.SetItemTag(a, false, "t"));
    TreeSaveBuffer tree;
    tree.rows.resize(2);
    tree.rows[0].uuid = a;
    tree.rows[1].uuid = copy;
    ASSERT_TRUE(store.SaveTree(tree, true));
    // n8Conflict is 2 on a conflict copy and 1 on the item the copies belong to.
    Exec("UPDATE vk_item SET n8Conflict=2 WHERE szUuid='" + copy + "'");

    EXPECT_TRUE(store.DeleteItem(a));
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE szUuid=?", a), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc WHERE szUuid=?", a), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tree WHERE szUuid=?", a), 0);
    // Deleted items are logged with data type 0, deleted tags with 2.
    EXPECT_EQ(Number("SELECT n8DataType FROM vk_deleted WHERE szUuid=?", a), 0);
    EXPECT_EQ(Number("SELECT nCounts FROM vk_tag"), 1); // tag counts are not touched

    EXPECT_TRUE(store.DeleteItem(copy)); // a conflict copy: never on the server, never logged
    // The whole table is counted here, so the contents of the copy went with it as well.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc"), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 1);

    EXPECT_FALSE(store.DeleteItem(a)); // already gone
    // A delete that fails must not log the item a second time.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 1);
}

TEST_P(TagsTrash, EmptyTrashKeepsConflictCopies) {
    const std::string keep = NewNote("keep", "k"), gone1 = NewNote("gone 1", "g"), gone2 = NewNote("gone 2"),
                      copy = NewNote("copy in trash", "c");
    // Everything but the first note goes into the trash, the later conflict copy included, so
    // n8Conflict alone is what spares that copy.
    Exec("UPDATE vk_item SET n8State=2 WHERE szUuid<>'" + keep + "'");
    Exec("UPDATE vk_item SET n8Conflict=2 WHERE szUuid='" + copy + "'");
    ASSERT_TRUE(store.EmptyTrash());
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 2);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE szUuid IN (?)", keep), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE szUuid=?", copy), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc"), 2); // the kept ones' contents
    // Only the two ordinary notes are logged, each with a deletion time.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted WHERE n8DataType=0 AND nDeletedTime>0"), 2);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted WHERE szUuid=?", gone1), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted WHERE szUuid=?", gone2), 1);

    // The conflict copy is still in the trash, yet a second run succeeds and logs nothing more.
    ASSERT_TRUE(store.EmptyTrash()); // nothing left to do
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 2);
}

// An item holding the server's version with two copies holding local versions.
class Conflicts : public ItemStoreTest {
protected:
    // The override replaces the base SetUp, so it calls that first, ahead of the first NewLink.
    // The item must exist before the copies, because MakeCopy writes its uuid into their conflict
    // records.
    void SetUp() override {
        ItemStoreTest::SetUp();
        item = NewLink("server title", "https://server.example/");
        ASSERT_TRUE(store.SetItemText(ItemChange::Doc, item, "server doc", ""));
        copy1 = MakeCopy("local title 1", "https://local.example/1", "local doc 1");
        copy2 = MakeCopy("local title 2", "", "local doc 2");
        // The flags are written last, after the calls that change the item, so that the tests
        // start from exactly these values. The key 4 is given to the item alone, which lets a test
        // tell the item's own key from a copy's.
        Exec("UPDATE vk_item SET n8Conflict=1,bSynced=1,n8OpenUrlKey=4 WHERE szUuid='" + item + "'");
    }
    // Builds an item, turns it into a conflict copy and records which item it conflicts with. The
    // checks inside are EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    std::string MakeCopy(const std::string& title, const std::string& url, const std::string& doc) {
        // For a copy without an address the title stands in while the link is made, and the next
        // line then empties the address.
        const std::string uuid = NewLink(title, url.empty() ? title : url);
        EXPECT_TRUE(store.SetItemText(ItemChange::Url, uuid, url, ""));
        EXPECT_TRUE(store.SetItemText(ItemChange::Doc, uuid, doc, ""));
        // State 1 differs from the item's own, so a test can see whether the state of the chosen
        // copy came over.
        Exec("UPDATE vk_item SET n8Conflict=2,n8State=1 WHERE szUuid='" + uuid + "'");
        Exec("INSERT INTO vk_conflict (szUuid,szUuidConflictWith,nConflictTime) VALUES ('" + uuid + "','" + item +
             "',1)");
        return uuid;
    }
    std::string item, copy1, copy2;
};

TEST_P(Conflicts, ChoosingACopyKeepsItsVersionUnderTheItem) {
    // The digest is taken beforehand. The copy has a different address, so an unchanged digest
    // afterwards shows that only the address itself was carried over.
    const std::string digest = Text("SELECT szUrlMd5 FROM vk_item WHERE szUuid=?", item);
    ASSERT_TRUE(store.ResolveConflict(copy1));
    const auto kept = store.LoadItem(item, "");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, "local title 1");
    EXPECT_EQ(kept->url, "https://local.example/1");
    EXPECT_EQ(kept->doc, "local doc 1");
    EXPECT_EQ(kept->state, 1);
    EXPECT_EQ(kept->conflict, 0);
    // The item was marked synchronised in SetUp; now that it holds a local version, both its row
    // and its content row must count as changed.
    EXPECT_EQ(kept->synced, 0);
    EXPECT_EQ(kept->openUrlKey, 4); // the item's own keys and digests stay
    EXPECT_EQ(Text("SELECT szUrlMd5 FROM vk_item WHERE szUuid=?", item), digest);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_doc WHERE szUuid=?", item), 0);
    // Choosing one copy settles the whole conflict: the chosen copy, the other copy and their
    // contents are all gone.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc"), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_conflict"), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 0);
}

TEST_P(Conflicts, ChoosingTheItemKeepsTheServersVersion) {
    // Passing the item itself, and not one of its copies, chooses the version it already holds.
    ASSERT_TRUE(store.ResolveConflict(item));
    const auto kept = store.LoadItem(item, "");
    EXPECT_EQ(kept->title, "server title");
    EXPECT_EQ(kept->doc, "server doc");
    EXPECT_EQ(kept->conflict, 0);
    // Nothing in the item differs from the server's version, so it stays synchronised.
    EXPECT_EQ(kept->synced, 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc"), 1);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_conflict"), 0);
}

TEST_P(Conflicts, ACopyWithoutItsRecordOrAnItemWithoutConflictChangesNothing) {
    // The copy keeps its n8Conflict=2, but no record tells which item it belongs to.
    Exec("DELETE FROM vk_conflict WHERE szUuid='" + copy2 + "'");
    EXPECT_TRUE(store.ResolveConflict(copy2));
    const std::string plain = NewNote("plain");
    EXPECT_TRUE(store.ResolveConflict(plain));
    // The item, its two copies and the plain note are all still there, and the one conflict record
    // left is that of the first copy.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 4);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_conflict"), 1);
    EXPECT_EQ(store.LoadItem(item, "")->title, "server title");
}

TEST_P(Conflicts, TheChosenContentSurvivesWhenTheItemHadNone) {
    // Without a content row on the item, just updating that row would change nothing and the
    // chosen text would be lost.
    Exec("DELETE FROM vk_doc WHERE szUuid='" + item + "'");
    ASSERT_TRUE(store.ResolveConflict(copy2));
    EXPECT_EQ(store.LoadItem(item, "")->doc, "local doc 2");
    // The copy's empty address replaces the server's address; being empty does not make it count
    // as missing.
    EXPECT_EQ(store.LoadItem(item, "")->url, "");
}

TEST_P(Conflicts, ADamagedRecordDoesNotDeleteOrdinaryItems) {
    const std::string bystander = NewNote("bystander", "keep me");
    // One record names an ordinary note as a copy, the other names the item as a copy of itself.
    // Deleting whatever the records name would take both of them.
    Exec("INSERT INTO vk_conflict (szUuid,szUuidConflictWith) VALUES ('" + bystander + "','" + item + "'),('" + item +
         "','" + item + "')");
    ASSERT_TRUE(store.ResolveConflict(item));
    EXPECT_EQ(store.LoadItem(bystander, "")->doc, "keep me");
    EXPECT_TRUE(store.LoadItem(item, ""));
    // The item and the bystander remain, while the two real copies are removed as usual.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 2);
}

// Each test runs twice, with the parameter false and true, that is, without and with a content
// key; KeyName names the two runs.
INSTANTIATE_TEST_SUITE_P(Keys, TagsTrash, ::testing::Bool(), KeyName);
INSTANTIATE_TEST_SUITE_P(Keys, Conflicts, ::testing::Bool(), KeyName);

} // namespace
} // namespace velkin::testing
