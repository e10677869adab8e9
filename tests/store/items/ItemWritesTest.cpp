// Creating and changing items: stored forms, limits, duplicate links, field-by-field updates
// and item passwords, in a database never synchronised and in one bound to a server key.

#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "tests/store/items/ItemStoreFixture.h"
#include "tests/support/RefusingDisk.h"

#include <functional>

namespace velkin::testing {
namespace {

using ItemWrites = ItemStoreTest;

// Runs once with an empty key() and once with a real one. The expected stored forms are computed
// with the same field helpers and key(), then LoadItem has to turn them back into the plain texts.
TEST_P(ItemWrites, CreateItemStoresScrambledTitleAndEncipheredDoc) {
    const std::string title = "\xe8\xb4\xad\xe7\x89\xa9 Shopping";
    const std::string doc = "milk\neggs \xe9\xb8\xa1\xe8\x9b\x8b";
    const std::string uuid = NewNote(title, doc);
    ASSERT_EQ(uuid.size(), 22u);

    EXPECT_EQ(Text("SELECT szTitle FROM vk_item WHERE szUuid=?", uuid), ScrambleText(title, key()));
    EXPECT_EQ(Text("SELECT szTitleSort FROM vk_item WHERE szUuid=?", uuid), MakeSortKey(title));
    EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), EncipherField(doc, key(), true));
    // The size counts bytes of the plain text, not characters: nine letters and line break, one
    // space and two three-byte characters make 4+1+4+1+6 = 16.
    EXPECT_EQ(Number("SELECT nDocSize FROM vk_doc WHERE szUuid=?", uuid), static_cast<int>(doc.size()));
    EXPECT_GT(Number("SELECT nCreateTime FROM vk_item WHERE szUuid=?", uuid), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tree"), 0); // the tree view places new items
    // A stored form must differ from the plain text only where there is a content key. With the
    // empty key the doc is kept as it was typed, and the title is held only to what ScrambleText
    // gives.
    if (bound()) {
        EXPECT_NE(Text("SELECT szTitle FROM vk_item WHERE szUuid=?", uuid), title);
        EXPECT_NE(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), doc);
    } else {
        EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), doc);
    }

    const auto item = store.LoadItem(uuid, "");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, title);
    EXPECT_EQ(item->doc, doc);
    // An item without a password counts as unlocked even though it was loaded with an empty one.
    EXPECT_EQ(item->unlocked, 1);

    // An empty doc produces no content row at all, so code that joins vk_item with vk_doc has to
    // expect items without a partner.
    const std::string empty = NewNote("folder");
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc WHERE szUuid=?", empty), 0);
}

// A plain TEST, since without a database there is no content key for the two kinds of run to
// differ in.
TEST(ItemWritesClosed, EveryWriteFailsWhenTheStoreIsNotOpen) {
    ItemStore closed;
    closed.SetKeyMaterial(TestKeyMaterial());
    // The error text is empty until a write has failed, so the message checked after CreateItem
    // can only come from that call.
    EXPECT_EQ(closed.LastWriteError(), "");
    EXPECT_FALSE(closed.CreateItem("t", "d"));
    EXPECT_EQ(closed.LastWriteError(), "no database is open");
    EXPECT_EQ(closed.AddLinkItem("t", "http://a.example", 0).result, kAddLinkFailed);
    ItemChange change;
    // This has the 22 characters of a real identifier, so its length cannot be what gets the calls
    // below refused.
    change.uuid = std::string(22, 'A');
    change.state = 1;
    EXPECT_FALSE(closed.UpdateItem(change));
    EXPECT_FALSE(closed.SetItemPassword(std::string(22, 'A'), "", "pw", ""));
    EXPECT_FALSE(closed.SetField("vk_item", "szTags", "a,", std::string(22, 'A')));
    EXPECT_FALSE(closed.FillView(kViewItems, DataView::Tree));
    // The closed store is reported ahead of the path, which does not exist either.
    EXPECT_EQ(closed.ImportDatabase("/nonexistent", ""), kImportNotOpen);
    EXPECT_FALSE(closed.ExportCsv("/nonexistent/out.csv"));
    EXPECT_FALSE(closed.SaveLastLogin("someone", "pw", 0));
    EXPECT_EQ(closed.LastWriteError(), "no database is open");
}

// The disk refuses the writes of a store that has its database open: the file made read-only
// under it, or no room left. Every write reports failure and says why in SQLite's (or the
// system's) words; once the disk takes writes again, so does the store.
enum class Refusal { ReadOnlyFile, FullDisk };

// The parameter picks how the disk refuses. The fixture holds no store, because the folder the
// database goes into depends on that parameter and is chosen in the test body.
class WriteRefusals : public ::testing::TestWithParam<Refusal> {};

// Everything the writes need is set up while the disk still accepts it. Then the disk starts
// refusing, each write is tried once, the note is read back unchanged, and after the refusal is
// lifted the same changes must succeed on the same store object.
TEST_P(WriteRefusals, EveryWriteSaysWhyTheDiskRefusedIt) {
    TempDir dir;
    std::string folder = dir.path().string();
    // Declared after dir and before the stores: locals are destroyed in reverse order, so the
    // stores go first, then the disk, then the folder it lies in.
    std::unique_ptr<SmallDisk> disk;
    if (GetParam() == Refusal::FullDisk) {
        folder = dir.File("disk");
        std::filesystem::create_directory(folder);
        disk = std::make_unique<SmallDisk>(folder, 1 << 20);
        // Not every machine lets a test set up such a disk. A non-empty failure() therefore skips
        // the test, and GTEST_SKIP returns from the body before anything uses the disk.
        if (!disk->failure().empty())
            GTEST_SKIP() << "no disk to fill: " << disk->failure();
    }
    const std::string path = folder + "/items.velkin";
    ItemStore store;
    MakeDatabase(store, path, false);
    ItemStore other; // a database to import, on a disk with room
    MakeDatabase(other, dir.File("other.velkin"), false);
    ASSERT_TRUE(other.CreateItem("imported", "text"));
    // The refused writes need rows to work on: a note to change, tag and delete, and an item in
    // the trash so that EmptyTrash has something to remove. State 2 is the trash.
    const std::string note = store.CreateItem("note", "text").value();
    const std::string trashed = store.CreateItem("trashed", "").value();
    ASSERT_TRUE(store.SetItemTag(note, false, "kept"));
    ItemChange toTrash;
    toTrash.uuid = trashed;
    toTrash.state = 2;
    ASSERT_TRUE(store.UpdateItem(toTrash));

    // Stays null in the full-disk run, just as disk stays null in the read-only run. The code
    // further down tells the two cases apart by these pointers.
    std::unique_ptr<ReadOnlyFile> readOnly;
    std::string reason;
    if (GetParam() == Refusal::ReadOnlyFile) {
        readOnly = std::make_unique<ReadOnlyFile>(path);
        if (!readOnly->failure().empty())
            GTEST_SKIP() << "the database cannot be made read-only here: " << readOnly->failure();
        // These are SQLite's own texts for SQLITE_READONLY and SQLITE_FULL. They are compared
        // whole, so a store that put its own words around them would not pass.
        reason = "attempt to write a readonly database";
    } else {
        ASSERT_TRUE(disk->Fill());
        reason = "database or disk is full";
    }

    // Used twice: refused in the table below, then applied unchanged once the disk takes writes
    // again.
    ItemChange hot;
    hot.uuid = note;
    hot.state = 1;
    TreeSaveBuffer tree;
    tree.rows.resize(1);
    tree.rows[0].uuid = note;
    // Each entry turns its call's own kind of result into a bool that is true on success; for
    // AddLinkItem that means any result other than 0. The entries share one note, which DeleteItem
    // also names, so they rely on every earlier write having left nothing behind. The lambdas
    // capture by reference and run while those locals are alive.
    const std::pair<const char*, std::function<bool()>> writes[] = {
        {"CreateItem", [&] { return store.CreateItem("new", "doc").has_value(); }},
        {"AddLinkItem", [&] { return store.AddLinkItem("new", "https://new.example.org/", 0).result != 0; }},
        {"UpdateItem", [&] { return store.UpdateItem(hot); }},
        {"SetItemText", [&] { return store.SetItemText(ItemChange::Doc, note, "changed", ""); }},
        {"SetItemPassword", [&] { return store.SetItemPassword(note, "", "pw", "tip"); }},
        {"SetField", [&] { return store.SetField("vk_item", "szTags", "x,", note); }},
        {"SaveTree", [&] { return store.SaveTree(tree, true); }},
        {"SetItemTag", [&] { return store.SetItemTag(note, true, "kept"); }},
        {"DeleteItem", [&] { return store.DeleteItem(note); }},
        {"EmptyTrash", [&] { return store.EmptyTrash(); }},
        {"SaveStateBlock", [&] { return store.SaveStateBlock(DbStateBlock()); }},
        {"SaveLastLogin", [&] { return store.SaveLastLogin("someone", "pw", 0); }},
        {"ImportDatabase", [&] { return store.ImportDatabase(dir.File("other.velkin"), "") == kImportOk; }},
    };
    // The reason is compared after each call, not just at the end, so a write that fails with
    // another message is reported under its name.
    for (const auto& [name, write] : writes) {
        EXPECT_FALSE(write()) << name;
        EXPECT_EQ(store.LastWriteError(), reason) << name;
    }
    // A re-key writes a new file and renames it over the old one, which the folder allows
    // whatever the file's mode: only the full disk stops it for certain.
    if (disk) {
        EXPECT_FALSE(store.ChangePassword("", "new password"));
        EXPECT_EQ(store.LastWriteError(), reason);
        // The CSV is an ordinary file and not a database, so the reason is the system's text for
        // ENOSPC instead of SQLite's.
        EXPECT_FALSE(store.ExportCsv(disk->File("items.csv")));
        EXPECT_EQ(store.LastWriteError(), "No space left on device");
    }
    // Reading still works while writes are refused. The old doc and state 0 show that neither
    // SetItemText, UpdateItem nor DeleteItem got part of its work into the file.
    const auto kept = store.LoadItem(note, "");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->doc, "text");
    EXPECT_EQ(kept->state, 0);

    if (readOnly)
        readOnly->Undo();
    else
        disk->Free();
    // A refusal must not stick to the store: the change that failed above goes through without
    // reopening the database.
    EXPECT_TRUE(store.UpdateItem(hot)) << store.LastWriteError();
    EXPECT_TRUE(store.SetItemText(ItemChange::Doc, note, "changed", ""));
    EXPECT_EQ(store.LoadItem(note, "")->doc, "changed");
}

INSTANTIATE_TEST_SUITE_P(Disks, WriteRefusals, ::testing::Values(Refusal::ReadOnlyFile, Refusal::FullDisk),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             return info.param == Refusal::ReadOnlyFile ? "ReadOnlyFile" : "FullDisk";
                         });

// Each row stores one address and then adds another. When both normalise to the same address, the
// second call must return the first link's identifier and insert nothing; otherwise there are two
// rows.
TEST_P(ItemWrites, AddLinkFindsTheSameNormalisedAddress) {
    struct Case {
        const char* stored;
        const char* added;
        bool same;
    };
    const Case cases[] = {
        {"http://example.org/a/", "example.org/a", true}, // scheme added, final '/' dropped
        {"example.org", "http://example.org/", true},
        {"https://example.org/x", "http://example.org/x", false},
        {"http://Example.org/A", "http://example.org/a", false}, // case is kept
        {"ftp://files.example/", "ftp://files.example/", false}, // no digest: always inserted
        {"mailto:me@example.org", "mailto:me@example.org", false},
    };
    for (const Case& c : cases) {
        // Each case starts with no items. Links left by an earlier case could match this one's
        // address and would upset the counts of 1 and 2.
        Exec("DELETE FROM vk_item");
        const std::string first = NewLink("first", c.stored);
        // Title and browser differ from the first link's, so a match can rest on the address
        // alone.
        const AddLinkResult second = store.AddLinkItem("second", c.added, 11);
        if (c.same) {
            EXPECT_EQ(second.result, kAddLinkExists) << c.stored << " / " << c.added;
            EXPECT_EQ(second.uuid, first);
            EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 1);
        } else {
            EXPECT_EQ(second.result, kAddLinkAdded) << c.stored << " / " << c.added;
            EXPECT_NE(second.uuid, first);
            EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 2);
        }
    }
}

// A link that is in the trash or is a conflict copy still blocks a second one with the same
// address, and its identifier is what the caller gets back.
TEST_P(ItemWrites, AddLinkCountsLinksInTheTrashAndConflictCopies) {
    for (const char* column : {"n8State", "n8Conflict"}) {
        Exec("DELETE FROM vk_item");
        const std::string first = NewLink("t", "https://kept.example/page");
        // Set directly in the row, which is the only one, so the test depends on no other store
        // call. The address added next ends in '/', so it matches only after normalising.
        Exec(std::string("UPDATE vk_item SET ") + column + "=2");
        const AddLinkResult again = store.AddLinkItem("t", "https://kept.example/page/", 0);
        EXPECT_EQ(again.result, kAddLinkExists) << column;
        EXPECT_EQ(again.uuid, first);
    }
}

TEST_P(ItemWrites, AddLinkStoresOnlyTheCaptureColumns) {
    // A link needs a title or an address; with neither there is nothing to store. Either one alone
    // is enough, as the two links below show.
    EXPECT_EQ(store.AddLinkItem("", "", 10).result, kAddLinkFailed);
    // The quotes, '?' and '=' have to arrive in the columns as plain data and must not disturb the
    // SQL.
    const std::string url = "https://news.example/today?x='1'";
    const std::string uuid = NewLink("", url, 14); // no title: the address is the title
    const NormalisedUrl n = NormaliseUrl(url);
    EXPECT_EQ(Text("SELECT szTitle FROM vk_item WHERE szUuid=?", uuid), ScrambleText(url, key()));
    EXPECT_EQ(Text("SELECT szUrl FROM vk_item WHERE szUuid=?", uuid), ScrambleText(url, key()));
    EXPECT_EQ(Text("SELECT szUrlMd5 FROM vk_item WHERE szUuid=?", uuid), n.urlMd5);
    EXPECT_EQ(Text("SELECT szWebsiteMd5 FROM vk_item WHERE szUuid=?", uuid), n.websiteMd5);
    EXPECT_EQ(Text("SELECT szUrlSort FROM vk_item WHERE szUuid=?", uuid), MakeSortKey(url));
    EXPECT_EQ(Number("SELECT n8Browser FROM vk_item WHERE szUuid=?", uuid), 14);
    // One query checks five columns: with no negative values among them, the sum is 0 only if each
    // of them is 0. The joined texts on the next line work the same way, being empty only if each
    // part is.
    EXPECT_EQ(Number("SELECT n8State+bSynced+n8Conflict+n8OpenUrlKey+n8PasteKey FROM vk_item WHERE szUuid=?", uuid), 0);
    EXPECT_EQ(Text("SELECT szChecksum||szTags||szPwdTip FROM vk_item WHERE szUuid=?", uuid), "");

    // A title-only "link" has no address, so no digest to be found by.
    const std::string bare = NewLink("just a title", "");
    EXPECT_EQ(Text("SELECT szUrlMd5||szWebsiteMd5 FROM vk_item WHERE szUuid=?", bare), "");
    // Both title-only links have empty digests. Two empty digests must not count as the same
    // address, or only one such link could ever exist.
    EXPECT_EQ(store.AddLinkItem("again", "", 0).result, kAddLinkAdded);
}

// Limits count bytes, and a cut never splits a UTF-8 character. One item serves all cases, since
// each overwrites the slot it then reads.
TEST_P(ItemWrites, TextsAreCutToTheirLimitsAtCharacterBoundaries) {
    const std::string chinese = "\xe4\xb8\xad"; // three bytes
    std::string sixtyChinese;
    for (int i = 0; i < 60; ++i)
        sixtyChinese += chinese;
    struct Case {
        ItemChange::TextSlot slot;
        std::string text;
        size_t keptBytes;
    };
    // Titles hold 175 bytes: 60 three-byte characters are 180 bytes, and 58 of them (174) are the
    // most that fit. Tags hold 255. An address that is too long is cut before the last '/' within
    // its limit: here 17 + 183 = 200 bytes precede the '/', so 200 remain of 300, while an address
    // without '/' is simply cut at 255.
    const Case cases[] = {
        {ItemChange::Title, std::string(200, 't'), 175},
        {ItemChange::Title, sixtyChinese, 174}, // 58 whole characters
        {ItemChange::Title, std::string(174, 'a') + chinese, 174},
        {ItemChange::Tags, std::string(300, 'g'), 255},
        {ItemChange::Url, "http://h.example/" + std::string(183, 'p') + "/" + std::string(99, 'q'), 200},
        {ItemChange::Url, std::string(300, 'p'), 255}, // no '/' to cut before
    };
    const std::string uuid = NewNote("x");
    for (const Case& c : cases) {
        ASSERT_TRUE(store.SetItemText(c.slot, uuid, c.text, ""));
        const auto item = store.LoadItem(uuid, "");
        ASSERT_TRUE(item);
        const std::string& kept = c.slot == ItemChange::Title  ? item->title
                                  : c.slot == ItemChange::Tags ? item->tags
                                                               : item->url;
        // What remains must be an exact prefix of the input, with nothing added to mark the cut.
        EXPECT_EQ(kept, c.text.substr(0, c.keptBytes)) << c.text.size() << " bytes";
    }
    // A 200-byte title through the other write paths too.
    const std::string longTitle(200, 'L');
    EXPECT_EQ(store.LoadItem(NewNote(longTitle), "")->title, longTitle.substr(0, 175));
    EXPECT_EQ(store.LoadItem(NewLink(longTitle, "http://l.example"), "")->title, longTitle.substr(0, 175));
}

TEST_P(ItemWrites, UpdateItemWithOnlyAStateWritesStateSyncFlagAndTime) {
    // The doc matters here: without one there would be no vk_doc row whose bSynced could be seen
    // to stay 1.
    const std::string uuid = NewNote("keep me", "the doc");
    // Values no fresh write would leave: a write must turn bSynced to 0 and move the time above 5,
    // which lies far below any current time.
    Exec("UPDATE vk_item SET bSynced=1,nUpdateTime=5");
    Exec("UPDATE vk_doc SET bSynced=1");
    ItemChange change;
    change.uuid = uuid;
    change.state = 2;
    EXPECT_TRUE(store.UpdateItem(change));
    EXPECT_EQ(Number("SELECT n8State FROM vk_item WHERE szUuid=?", uuid), 2);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_item WHERE szUuid=?", uuid), 0);
    EXPECT_GT(Number("SELECT nUpdateTime FROM vk_item WHERE szUuid=?", uuid), 5);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_doc WHERE szUuid=?", uuid), 1); // content untouched
    EXPECT_EQ(store.LoadItem(uuid, "")->title, "keep me");
}

// The note starts without a content row, so this change has to create one as well as update the
// item row. After that, a change with a single field shows that what is not given stays as it is.
TEST_P(ItemWrites, UpdateItemWritesEveryGivenField) {
    const std::string uuid = NewNote("old");
    ItemChange change;
    change.uuid = uuid;
    change.state = 1;
    change.browser = 12;
    change.pasteKey = 3;
    change.openUrlKey = 10;
    change.firstVisibleChar = -7; // counts as 0
    // Quotes in the title and password must be stored as they are.
    change.text(ItemChange::Title) = "new 'title'";
    change.text(ItemChange::Url) = "https://site.example/login/";
    change.text(ItemChange::Tags) = "work,home,";
    change.text(ItemChange::Login) = "me@site.example";
    change.text(ItemChange::Password) = "p'w\"d";
    change.text(ItemChange::Doc) = "body";
    EXPECT_TRUE(store.UpdateItem(change));

    const auto item = store.LoadItem(uuid, "");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->state, 1);
    EXPECT_EQ(item->browser, 12);
    EXPECT_EQ(item->pasteKey, 3);
    EXPECT_EQ(item->openUrlKey, 10);
    EXPECT_EQ(item->title, "new 'title'");
    EXPECT_EQ(item->url, "https://site.example/login/");
    EXPECT_EQ(item->tags, "work,home,");
    EXPECT_EQ(item->login, "me@site.example");
    EXPECT_EQ(item->password, "p'w\"d");
    EXPECT_EQ(item->doc, "body");
    EXPECT_EQ(item->docSize, 4);
    EXPECT_EQ(item->firstVisibleChar, 0);
    // The digest must follow the address; otherwise AddLinkItem would go on finding the item under
    // its old one.
    EXPECT_EQ(Text("SELECT szUrlMd5 FROM vk_item WHERE szUuid=?", uuid), NormaliseUrl(item->url).urlMd5);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_doc WHERE szUuid=?", uuid), 0);
    // Logins are enciphered with false as the last argument and docs with true. An expected value
    // computed with the other flag is not the form the store is held to.
    EXPECT_EQ(Text("SELECT szLogin FROM vk_doc WHERE szUuid=?", uuid), EncipherField("me@site.example", key(), false));

    // Only the given content column changes; the doc and its position stay.
    ItemChange login;
    login.uuid = uuid;
    login.text(ItemChange::Login) = "other";
    // Without this the position would be 0 from the -7 above, and a login-only update that reset
    // it to 0 would go unnoticed.
    Exec("UPDATE vk_doc SET nFirstVisibleChar=9");
    EXPECT_TRUE(store.UpdateItem(login));
    const auto after = store.LoadItem(uuid, "");
    EXPECT_EQ(after->login, "other");
    EXPECT_EQ(after->doc, "body");
    EXPECT_EQ(after->firstVisibleChar, 9);

    // Clearing the address clears its digests.
    EXPECT_TRUE(store.SetItemText(ItemChange::Url, uuid, "", ""));
    EXPECT_EQ(Text("SELECT szUrl||szUrlMd5||szWebsiteMd5 FROM vk_item WHERE szUuid=?", uuid), "");
}

// The item password guards the content row only. A change that carries contents must bring the
// right password or is refused whole, while title and state alone need none.
TEST_P(ItemWrites, ContentOfAProtectedItemNeedsItsPassword) {
    const std::string uuid = NewNote("secret", "hidden text");
    ASSERT_TRUE(store.SetItemPassword(uuid, "", "item pw", "a tip"));
    // The doc as enciphered under the item password, kept to show that refused changes leave it
    // byte for byte the same.
    const std::string storedDoc = Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid);

    // One value stands for no password given, the other differs from the right one only in case.
    for (const char* wrong : {"", "item PW"}) {
        ItemChange docOnly;
        docOnly.uuid = uuid;
        docOnly.text(ItemChange::Doc) = "overwritten";
        docOnly.text(ItemChange::ItemPassword) = wrong;
        EXPECT_FALSE(store.UpdateItem(docOnly)) << wrong;
        EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), storedDoc);
    }
    // With contents and a wrong password nothing of the change is written, not even the title.
    Exec("UPDATE vk_item SET bSynced=1,nUpdateTime=5");
    for (const char* wrong : {"", "item PW"}) {
        ItemChange both;
        both.uuid = uuid;
        both.state = 1;
        both.text(ItemChange::Title) = "renamed";
        both.text(ItemChange::Login) = "me";
        both.text(ItemChange::ItemPassword) = wrong;
        EXPECT_FALSE(store.UpdateItem(both)) << wrong;
        // Four columns joined into one text: the scrambled title, then time 5, bSynced 1 and state
        // 0, hence "510". Any one of them being written would change it.
        EXPECT_EQ(Text("SELECT szTitle||nUpdateTime||bSynced||n8State FROM vk_item WHERE szUuid=?", uuid),
                  ScrambleText("secret", key()) + "510");
        // Equal to the doc alone only while szLogin is still empty, so this also shows that the
        // login was not stored.
        EXPECT_EQ(Text("SELECT szDoc||szLogin FROM vk_doc WHERE szUuid=?", uuid), storedDoc);
    }
    // Without contents the item row needs no password.
    EXPECT_TRUE(store.SetItemText(ItemChange::Title, uuid, "renamed", ""));
    EXPECT_EQ(store.LoadItem(uuid, "")->title, "renamed");

    ItemChange right;
    right.uuid = uuid;
    right.text(ItemChange::Doc) = "new hidden text";
    right.text(ItemChange::ItemPassword) = "item pw";
    EXPECT_TRUE(store.UpdateItem(right));
    // The new text is enciphered under the item password, not under key() as in an unprotected
    // item.
    EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), EncipherField("new hidden text", "item pw", true));
    EXPECT_EQ(store.LoadItem(uuid, "item pw")->doc, "new hidden text");
}

// The item row and the content row have to change together. The note gets a doc at the start so
// that its content row exists and the trigger, which fires on UPDATE only, is reached.
TEST_P(ItemWrites, UpdateItemWritesTheWholeChangeOrNothing) {
    const std::string uuid = NewNote("before", "old text");
    // The content row refuses every change, as a full disk or a damaged page would.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON vk_doc BEGIN SELECT RAISE(ABORT,'refused'); END;");
    ItemChange change;
    change.uuid = uuid;
    change.text(ItemChange::Title) = "after";
    change.text(ItemChange::Doc) = "new text";
    // RAISE(ABORT) undoes just the failing statement and leaves an open transaction open. That the
    // title reads "before" afterwards therefore depends on the store rolling back the item row
    // itself.
    EXPECT_FALSE(store.UpdateItem(change));
    EXPECT_EQ(store.LoadItem(uuid, "")->title, "before");
    EXPECT_EQ(store.LoadItem(uuid, "")->doc, "old text");
    Exec("DROP TRIGGER refuse;");
    EXPECT_TRUE(store.UpdateItem(change));
    EXPECT_EQ(store.LoadItem(uuid, "")->title, "after");
    EXPECT_EQ(store.LoadItem(uuid, "")->doc, "new text");
}

TEST_P(ItemWrites, AnUnprotectedItemIgnoresAStrayItemPassword) {
    // Enciphered under a password no verifier admits, the text could never be read again.
    const std::string uuid = NewNote("open");
    EXPECT_TRUE(store.SetItemText(ItemChange::Doc, uuid, "plain note", "some password"));
    EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), EncipherField("plain note", key(), true));
    EXPECT_EQ(store.LoadItem(uuid, "")->doc, "plain note");
}

// Every call that takes an identifier must report failure, both for malformed ones and for a
// well-formed one that belongs to no item.
TEST_P(ItemWrites, BadIdentifiersAreRefused) {
    const std::string good = NewNote("one", "doc");
    // Exactly 22 characters long, so a check of the length alone would let it through; the
    // characters have to be checked too.
    const std::string quote = "abc'); DROP TABLE vk_x";
    ASSERT_EQ(quote.size(), 22u);
    // In order: empty, one character short, one too long, SQL text, LIKE wildcards that could
    // match every row, and a new identifier that is valid but unknown.
    const std::string ids[] = {"", good.substr(0, 21), good + "A", quote, std::string(22, '%'), NewUuid()};
    for (const std::string& id : ids) {
        // The record's 23-byte field cannot carry a longer identifier at all.
        if (id.size() <= 22) {
            ItemChange change;
            change.uuid = id;
            change.state = 1;
            change.text(ItemChange::Doc) = "x";
            EXPECT_FALSE(store.UpdateItem(change)) << id;
        }
        EXPECT_FALSE(store.SetItemText(ItemChange::Title, id, "t", "")) << id;
        EXPECT_FALSE(store.SetItemPassword(id, "", "pw", "")) << id;
        EXPECT_FALSE(store.LoadItem(id, "")) << id;
        EXPECT_FALSE(store.SetItemTag(id, false, "tag")) << id;
        EXPECT_FALSE(store.DeleteItem(id)) << id;
        EXPECT_FALSE(store.ResolveConflict(id)) << id;
    }
    // The one item is still there with state 0 and its doc, so no refused call touched a row that
    // it did not name.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 1);
    EXPECT_EQ(Number("SELECT n8State FROM vk_item"), 0);
    EXPECT_EQ(store.LoadItem(good, "")->doc, "doc");
}

// The slots are written as plain numbers on purpose: callers may pass a number, so renumbering the
// enumeration has to fail here.
TEST_P(ItemWrites, SetItemTextAddressesTheSlotsOfItemChange) {
    const std::string uuid = NewNote("t");
    struct Case {
        int slot;
        std::string ItemDetail::*field;
    };
    const Case cases[] = {{0, &ItemDetail::title}, {1, &ItemDetail::url},      {2, &ItemDetail::tags},
                          {6, &ItemDetail::login}, {7, &ItemDetail::password}, {8, &ItemDetail::doc}};
    for (const Case& c : cases) {
        // The text contains the slot number, so a text that ended up in another slot's column
        // would not compare equal.
        const std::string text = "slot " + std::to_string(c.slot) + " text";
        EXPECT_TRUE(store.SetItemText(c.slot, uuid, text, "")) << c.slot;
        EXPECT_EQ(store.LoadItem(uuid, "").value().*c.field, text) << c.slot;
        EXPECT_TRUE(store.SetItemText(c.slot, uuid, "", "")) << c.slot; // empty is a text too
        EXPECT_EQ(store.LoadItem(uuid, "").value().*c.field, "") << c.slot;
    }
    // Slot 9 lies just past the last one, the doc's 8, and -1 just before the first. A missing
    // text is refused as well, unlike the empty text above, which clears the field.
    EXPECT_FALSE(store.SetItemText(9, uuid, "x", ""));
    EXPECT_FALSE(store.SetItemText(-1, uuid, "x", ""));
    EXPECT_FALSE(store.SetItemText(ItemChange::Title, uuid, std::nullopt, ""));
    EXPECT_FALSE(store.SetItemText(3, uuid, "reserved", "")); // nothing to write
}

// Follows one item through its whole course: contents under the content key, then under pw1, then
// pw2, and back under the content key. Each step must re-encipher all three texts and replace the
// verifier to match.
TEST_P(ItemWrites, ItemPasswordsProtectAndReleaseTheContents) {
    const std::string uuid = NewNote("account");
    ItemChange change;
    change.uuid = uuid;
    change.text(ItemChange::Login) = "user";
    change.text(ItemChange::Password) = "web secret";
    change.text(ItemChange::Doc) = "notes";
    ASSERT_TRUE(store.UpdateItem(change));
    Exec("UPDATE vk_item SET bSynced=1,nUpdateTime=7");
    Exec("UPDATE vk_doc SET nFirstVisibleChar=3");

    ASSERT_TRUE(store.SetItemPassword(uuid, "", "pw1", "first pet"));
    const std::string checksum = Text("SELECT szChecksum FROM vk_item WHERE szUuid=?", uuid);
    EXPECT_TRUE(CheckVerifier(checksum, "pw1"));
    // The tip is scrambled with key() and not with the item password, because it has to be
    // readable while the item is still locked.
    EXPECT_EQ(Text("SELECT szPwdTip FROM vk_item WHERE szUuid=?", uuid), ScrambleText("first pet", key()));
    const std::string storedDoc = Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid);
    EXPECT_EQ(storedDoc, EncipherField("notes", "pw1", true));
    // For a protected item the size is that of the stored cipher text, whereas an unprotected one
    // records the length of its plain text.
    EXPECT_EQ(Number("SELECT nDocSize FROM vk_doc WHERE szUuid=?", uuid), static_cast<int>(storedDoc.size()));
    EXPECT_EQ(Number("SELECT nFirstVisibleChar FROM vk_doc WHERE szUuid=?", uuid), 3);
    // The item row keeps its sync state and time; the content row is marked changed.
    EXPECT_EQ(Number("SELECT bSynced FROM vk_item WHERE szUuid=?", uuid), 1);
    EXPECT_EQ(Number("SELECT nUpdateTime FROM vk_item WHERE szUuid=?", uuid), 7);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_doc WHERE szUuid=?", uuid), 0);

    // A wrong password is not a failed load: the item comes back with its tip and unlocked 0, and
    // its three content texts are empty.
    const auto locked = store.LoadItem(uuid, "wrong");
    EXPECT_EQ(locked->unlocked, 0);
    EXPECT_EQ(locked->doc + locked->login + locked->password, "");
    EXPECT_EQ(locked->pwdTip, "first pet");

    // Refusals write nothing.
    const std::string before =
        Text("SELECT szChecksum||szDoc FROM vk_item JOIN vk_doc USING(szUuid) WHERE szUuid=?", uuid);
    // Three ways to be refused: a wrong old password, none given for a protected item, and a new
    // password equal to the old one.
    EXPECT_FALSE(store.SetItemPassword(uuid, "wrong", "pw2", ""));
    EXPECT_FALSE(store.SetItemPassword(uuid, "", "pw2", ""));
    EXPECT_FALSE(store.SetItemPassword(uuid, "pw1", "pw1", ""));
    EXPECT_EQ(Text("SELECT szChecksum||szDoc FROM vk_item JOIN vk_doc USING(szUuid) WHERE szUuid=?", uuid), before);

    ASSERT_TRUE(store.SetItemPassword(uuid, "pw1", "pw2", ""));
    EXPECT_EQ(store.LoadItem(uuid, "pw1")->unlocked, 0);
    const auto changed = store.LoadItem(uuid, "pw2");
    EXPECT_EQ(changed->doc, "notes");
    EXPECT_EQ(changed->password, "web secret");

    // An empty new password removes the protection: the verifier becomes empty and the contents
    // return to the content key, which for a database never synchronised means plain text.
    ASSERT_TRUE(store.SetItemPassword(uuid, "pw2", "", ""));
    EXPECT_EQ(Text("SELECT szChecksum FROM vk_item WHERE szUuid=?", uuid), "");
    EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), EncipherField("notes", key(), true));
    if (!bound()) {
        EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), "notes"); // plain again
    }
    const auto released = store.LoadItem(uuid, "");
    EXPECT_EQ(released->unlocked, 1);
    EXPECT_EQ(released->login, "user");
    // With no verifier stored, a non-empty old password has nothing to match and the call is
    // refused; a first password is set with an empty old one.
    EXPECT_FALSE(store.SetItemPassword(uuid, "pw2", "pw3", "")); // no longer protected
}

// With no contents to encipher, only the item row changes. The tip is cut to 127 bytes and can be
// read without the password.
TEST_P(ItemWrites, ItemPasswordOnAnItemWithoutContentWritesNoContentRow) {
    const std::string uuid = NewNote("folder");
    ASSERT_TRUE(store.SetItemPassword(uuid, "", "pw", std::string(130, 'T')));
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc"), 0);
    EXPECT_EQ(store.LoadItem(uuid, "").value().pwdTip, std::string(127, 'T'));
    EXPECT_EQ(store.LoadItem(uuid, "pw").value().unlocked, 1);
}

// Removing the password means deciphering the contents first. When that fails, both rows must stay
// as they were: with the verifier gone, nothing would show any more which password the text
// belongs to.
TEST_P(ItemWrites, ItemPasswordKeepsDamagedContentsRatherThanLosingThem) {
    const std::string uuid = NewNote("n", "text");
    ASSERT_TRUE(store.SetItemPassword(uuid, "", "pw", ""));
    Exec("UPDATE vk_doc SET szDoc='not-a-cipher-text!'");
    EXPECT_FALSE(store.SetItemPassword(uuid, "pw", "", ""));
    EXPECT_EQ(Text("SELECT szDoc FROM vk_doc WHERE szUuid=?", uuid), "not-a-cipher-text!");
    EXPECT_TRUE(CheckVerifier(Text("SELECT szChecksum FROM vk_item WHERE szUuid=?", uuid), "pw"));
}

// Table and column names cannot be bound as SQL parameters, so SetField takes only names it knows.
// A successful write also marks that table's row as changed.
TEST_P(ItemWrites, SetFieldWritesOneKnownColumn) {
    const std::string uuid = NewNote("t", "d");
    Exec("UPDATE vk_item SET bSynced=1,nUpdateTime=1");
    Exec("UPDATE vk_doc SET bSynced=1");
    EXPECT_TRUE(store.SetField("vk_item", "szTags", "a,b,", uuid));
    EXPECT_EQ(Text("SELECT szTags FROM vk_item WHERE szUuid=?", uuid), "a,b,");
    EXPECT_EQ(Number("SELECT bSynced FROM vk_item WHERE szUuid=?", uuid), 0);
    EXPECT_GT(Number("SELECT nUpdateTime FROM vk_item WHERE szUuid=?", uuid), 1);
    // The value is passed as text even for a number column and reads back as the number 12.
    EXPECT_TRUE(store.SetField("vk_doc", "nFirstVisibleChar", "12", uuid));
    EXPECT_EQ(Number("SELECT nFirstVisibleChar FROM vk_doc WHERE szUuid=?", uuid), 12);
    EXPECT_EQ(Number("SELECT bSynced FROM vk_doc WHERE szUuid=?", uuid), 0);

    EXPECT_FALSE(store.SetField("vk_item", "szTags", "x", NewUuid())); // no such row
    // vk_user is a real table, but not one that SetField may write to.
    EXPECT_FALSE(store.SetField("vk_user", "szLastAccount", "x", uuid));
    EXPECT_FALSE(store.SetField("vk_item", "szNoSuchColumn", "x", uuid));
    // Spliced into an UPDATE unchecked, this name and the table name on the next line would alter
    // the title or delete every item.
    EXPECT_FALSE(store.SetField("vk_item", "szTags=szTitle,szTitle", "x", uuid));
    EXPECT_FALSE(store.SetField("vk_item; DELETE FROM vk_item", "szTags", "x", uuid));
    EXPECT_EQ(Text("SELECT szTags FROM vk_item WHERE szUuid=?", uuid), "a,b,");
}

// Bool() runs each test for false and true, which bound() reads. The suite name must be the
// ItemWrites alias used in the TEST_P lines, not ItemStoreTest, or these tests would have no
// parameters to run with.
INSTANTIATE_TEST_SUITE_P(Keys, ItemWrites, ::testing::Bool(), KeyName);

} // namespace
} // namespace velkin::testing
