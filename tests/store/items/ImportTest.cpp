// Importing version-6 and version-5 files, and the upgrade that ends in an import.

#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "store/items/ItemSql.h"
#include "store/keys/KeyMaterial.h"
#include "store/sql/Transaction.h"
#include "tests/store/items/ItemStoreFixture.h"
#include "tests/support/Slurp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace velkin::testing {
namespace {

namespace fs = std::filesystem;

// Every item of the open store by its plain title.
std::map<std::string, ItemDetail> ItemsByTitle(ItemStore& s, const std::string& itemPassword = "") {
    // Items with the same title share one entry, and the one read last wins. Tests that need every
    // item therefore give their items different titles or count rows in SQL.
    std::map<std::string, ItemDetail> out;
    auto db = s.Connect();
    CppSQLite3Query q = db->execQuery("SELECT szUuid FROM vk_item");
    for (; !q.eof(); q.nextRow()) {
        const auto d = s.LoadItem(q.getStringField(0), itemPassword);
        // An item that cannot be loaded is left out, so a test notices it by the size of the map
        // or by at() throwing.
        if (d)
            out[d->title] = *d;
    }
    return out;
}

// Reads the tree through FillView and the parser of its block, not from vk_tree, so the tests see
// the links as a reader of the view gets them.
std::map<std::string, TreeRow> TreeByUuid(ItemStore& s) {
    std::map<std::string, TreeRow> out;
    const auto block = s.FillView(kViewItems, DataView::Tree);
    const auto parsed = ItemListBuffer::Parse(block.value());
    for (const TreeRow& r : parsed.value().tree)
        out[r.uuid.str()] = r;
    return out;
}

// The fixture for imports between two databases: store, from the base class, receives the items,
// and source is a second store with its own file and password. Each TEST_P runs once per value of
// the Bool parameter given at the end; key() is the content key that the stored forms in store are
// compared against.
class Import : public ItemStoreTest {
protected:
    // A version-6 source: a folder with two children, an item of it in the trash, a
    // protected item, a hot link with keys and tags, a conflict copy, a deletion log entry.
    void MakeSource(bool sourceBound) {
        // The first test calls this twice with the same path and expects five items both times, so
        // the second call has to begin with an empty database.
        MakeDatabase(source, sourcePath, sourceBound, "source pw");
        folder = source.CreateItem("Folder", "").value();
        first = source.CreateItem("First \xe4\xb8\xad", "first doc").value();
        link = source.AddLinkItem("Second", "https://second.example/page", 15).uuid;
        trashed = source.CreateItem("Trashed", "old doc").value();
        secret = source.CreateItem("Secret", "secret doc").value();
        // A local is enough for this identifier, since the conflict copy is expected not to arrive
        // and no test looks for it.
        const std::string copy = source.CreateItem("Copy", "copy doc").value();
        ItemChange change;
        change.uuid = link;
        change.state = 1;
        change.openUrlKey = 7;
        change.text(ItemChange::Login) = "second user";
        change.text(ItemChange::Password) = "second pass";
        // 300 bytes, a length that docSize is checked against after the import.
        change.text(ItemChange::Doc) = std::string(300, 'd');
        ASSERT_TRUE(source.UpdateItem(change));
        // Two items carry "shared" and one carries "only source". This is where the expected count
        // of 2 for "shared" and the total of two tags come from.
        ASSERT_TRUE(source.SetItemTag(first, false, "shared"));
        ASSERT_TRUE(source.SetItemTag(link, false, "shared"));
        ASSERT_TRUE(source.SetItemTag(link, false, "only source"));
        // The empty second argument is the current password, as the item has none yet.
        ASSERT_TRUE(source.SetItemPassword(secret, "", "item pw", "the tip"));
        // The tree is a set of links: parentUuid names the folder and previousUuid the sibling
        // just before. An empty previousUuid marks the first child, an empty parentUuid an item at
        // the top level.
        TreeSaveBuffer tree;
        tree.rows.resize(4);
        tree.rows[0].uuid = folder;
        // Only two, although three rows name the folder as parent, because the third of them goes
        // to the trash in the same save.
        tree.rows[0].nChildren = 2;
        tree.rows[0].bExpand = 1;
        tree.rows[1].uuid = first;
        tree.rows[1].parentUuid = folder;
        tree.rows[2].uuid = link;
        tree.rows[2].parentUuid = folder;
        tree.rows[2].previousUuid = first;
        tree.rows[3].uuid = trashed;
        tree.rows[3].parentUuid = folder;
        tree.rows[3].previousUuid = link;
        // The trashed item has a row in the tree and is listed here as well; after the import it
        // is expected with state 2 and without a vk_tree row.
        tree.trashed = {UuidText(trashed)};
        ASSERT_TRUE(source.SaveTree(tree, true));
        auto db = source.Connect();
        // A fixed creation time, far from the present, shows that the import carries the time over
        // and does not stamp the items anew.
        db->execDML("UPDATE vk_item SET nCreateTime=1234567 WHERE szUuid='" + first + "'");
        // The value 2 marks the row as a conflict copy, which makes it the one item of six that
        // the import leaves out.
        db->execDML("UPDATE vk_item SET n8Conflict=2 WHERE szUuid='" + copy + "'");
        db->execDML("INSERT INTO vk_conflict (szUuid,szUuidConflictWith) VALUES ('" + copy + "','" + first + "')");
        // This entry and the vk_conflict row above belong to the source's own synchronisation; the
        // import must bring neither across.
        db->execDML("INSERT INTO vk_deleted (szUuid) VALUES ('gone')");
    }

    // Initialised from dir, which the base class has already constructed by the time this member
    // is set up.
    std::string sourcePath = dir.File("source.velkin");
    ItemStore source;
    std::string folder, first, link, trashed, secret;
};

TEST_P(Import, AVersion6FileArrivesWithNewIdentifiersAndTheSameShape) {
    for (const bool sourceBound : {false, true}) {
        SCOPED_TRACE(sourceBound ? "source bound" : "source never synced");
        // Empties the receiving store, so the counts below hold in the second round as they do in
        // the first.
        Exec("DELETE FROM vk_item; DELETE FROM vk_tag; DELETE FROM vk_tree; DELETE FROM vk_doc;");
        MakeSource(sourceBound);
        ASSERT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportOk);

        auto items = ItemsByTitle(store);
        ASSERT_EQ(items.size(), 5u); // the conflict copy stays behind
        // Checks each arrived identifier against all the old ones, not just its own, so a mix-up
        // between items would show too.
        for (const auto& [title, d] : items)
            for (const std::string& old : {folder, first, link, trashed, secret})
                EXPECT_NE(d.uuid.str(), old) << title;
        // The identifiers are new, so the titles are the only way back from an arrived item to its
        // source.
        const std::string newFolder = items.at("Folder").uuid.str();
        const std::string newFirst = items.at("First \xe4\xb8\xad").uuid.str();
        const std::string newLink = items.at("Second").uuid.str();
        const std::string newTrashed = items.at("Trashed").uuid.str();

        const auto tree = TreeByUuid(store);
        // Four of the five items, as the trashed one has no place in the tree.
        EXPECT_EQ(tree.size(), 4u);
        EXPECT_EQ(tree.at(newFolder).nChildren, 2u);
        EXPECT_EQ(tree.at(newFolder).bExpand, 1);
        EXPECT_EQ(tree.at(newFirst).parentUuid.str(), newFolder);
        EXPECT_EQ(tree.at(newLink).parentUuid.str(), newFolder);
        // The links have to be translated along with the identifiers: both the parent and the
        // previous sibling must name the new items, or the order in the folder would be lost.
        EXPECT_EQ(tree.at(newLink).previousUuid.str(), newFirst);
        EXPECT_EQ(Number("SELECT count(*) FROM vk_tree WHERE szUuid=?", newTrashed), 0);
        EXPECT_EQ(items.at("Trashed").state, 2);
        EXPECT_EQ(items.at("Trashed").doc, "old doc");

        const ItemDetail& l = items.at("Second");
        EXPECT_EQ(l.url, "https://second.example/page");
        EXPECT_EQ(l.login, "second user");
        EXPECT_EQ(l.password, "second pass");
        EXPECT_EQ(l.doc, std::string(300, 'd'));
        EXPECT_EQ(l.docSize, 300);
        EXPECT_EQ(l.state, 1);
        EXPECT_EQ(l.openUrlKey, 7);
        EXPECT_EQ(l.browser, 15);
        // The tags come back in the order they were set, each followed by a comma, the last one
        // included.
        EXPECT_EQ(l.tags, "shared,only source,");
        EXPECT_EQ(Text("SELECT szUrlMd5 FROM vk_item WHERE szUuid=?", newLink),
                  NormaliseUrl("https://second.example/page").urlMd5);
        // Text is stored scrambled under a content key. A title copied over as it stood in the
        // source would be unreadable here whenever the two keys differ.
        EXPECT_EQ(Text("SELECT szTitle FROM vk_item WHERE szUuid=?", newLink), ScrambleText("Second", key()));
        EXPECT_EQ(Text("SELECT szLogin FROM vk_doc WHERE szUuid=?", newLink),
                  EncipherField("second user", key(), false));
        EXPECT_EQ(items.at("First \xe4\xb8\xad").created, 1234567);
        EXPECT_EQ(items.at("First \xe4\xb8\xad").doc, "first doc");

        // A protected item keeps its password and its contents enciphered under it.
        const ItemDetail& s = items.at("Secret");
        // ItemsByTitle loaded the item without its password, so it is still locked, while the tip
        // can be read all the same.
        EXPECT_EQ(s.unlocked, 0);
        EXPECT_EQ(s.pwdTip, "the tip");
        const auto opened = store.LoadItem(s.uuid.view(), "item pw");
        EXPECT_EQ(opened->doc, "secret doc");

        // The arrived items are new to this database's server, whatever their state in the source,
        // so none may count as synced.
        EXPECT_EQ(Number("SELECT count(*) FROM vk_item WHERE bSynced<>0"), 0);
        EXPECT_EQ(Number("SELECT count(*) FROM vk_conflict"), 0);
        EXPECT_EQ(Number("SELECT count(*) FROM vk_deleted"), 0);
        EXPECT_EQ(Number("SELECT count(*) FROM vk_tag"), 2);
        auto db = Raw();
        CppSQLite3Statement tag = db->compileStatement("SELECT nCounts FROM vk_tag WHERE szTitle=?");
        // Tag titles are scrambled too, so the lookup has to use the scrambled form.
        tag.bind(1, ScrambleText("shared", key()));
        EXPECT_EQ(tag.execQuery().getIntField(0), 2);
    }
}

TEST_P(Import, ImportingTwiceGivesTwoCopiesAndCountsEachImportOnce) {
    // The negation makes the source differ from the receiving store: one of the two is bound and
    // the other is not, in both runs.
    MakeSource(!bound());
    ASSERT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportOk);
    ASSERT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportOk);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 10);
    // Ten different identifiers show that the second import made new ones and did not reuse those
    // of the first.
    EXPECT_EQ(Number("SELECT count(DISTINCT szUuid) FROM vk_item"), 10);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tag"), 2);
    auto db = Raw();
    CppSQLite3Statement tag = db->compileStatement("SELECT nCounts FROM vk_tag WHERE szTitle=?");
    tag.bind(1, ScrambleText("shared", key()));
    EXPECT_EQ(tag.execQuery().getIntField(0), 3); // 2 from the first import, +1 for the second
    // Both copies of the folder have their own children.
    for (const auto& [uuid, row] : TreeByUuid(store)) {
        // Rows at the top level have no parent to look up.
        if (!row.parentUuid.empty()) {
            // The parent must exist and be a folder copy. A link to an identifier known only in
            // the source would find no row here.
            EXPECT_EQ(Text("SELECT szTitle FROM vk_item WHERE szUuid=?", row.parentUuid.str()),
                      ScrambleText("Folder", key()));
        }
    }
}

TEST_P(Import, TheSourceIsOnlyRead) {
    MakeSource(bound());
    // The whole file is compared byte by byte, so even a changed counter in its header would fail
    // the test.
    const std::string before = Slurp(sourcePath);
    ASSERT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportOk);
    EXPECT_EQ(Slurp(sourcePath), before);
}

TEST_P(Import, BadSourcesAddNothing) {
    MakeSource(false);
    // Gives the receiving store one item and no tags; after every failed import the counts must
    // still be 1 and 0.
    NewNote("already here");
    const std::string text = dir.File("notes.txt");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the import reads it.
    std::ofstream(text) << "this is not a database\n";
    const std::string plain = dir.File("plain.sqlite");
    {
        // The block closes the database before the import opens the file. The result is valid
        // SQLite with a vk_user table that lacks the columns of a real one.
        CppSQLite3DB db;
        db.open(plain);
        db.execDML("CREATE TABLE vk_user (id INTEGER);");
    }
    const std::string noUser = dir.File("nouser.velkin");
    {
        ItemStore other;
        MakeDatabase(other, noUser, false, "pw");
        // The file opens with the right password but has no vk_user, and this is reported as not
        // open rather than unreadable.
        other.Connect()->execDML("DROP TABLE vk_user;");
    }
    const std::string newer = dir.File("newer.velkin");
    {
        ItemStore other;
        MakeDatabase(other, newer, false, "pw");
        ASSERT_TRUE(other.CreateItem("from the future", ""));
        // One above 6, the version that an upgraded file carries, so the layout may be one this
        // code does not know.
        other.Connect()->execDML("UPDATE vk_user SET nClientDbVersion=7;");
    }
    // A schema that reaches into the importing connection: its view reads a pragma table.
    const std::string hostile = dir.File("hostile.velkin");
    {
        ItemStore other;
        MakeDatabase(other, hostile, false, "pw");
        ASSERT_TRUE(other.CreateItem("looks harmless", "doc"));
        // The view offers the columns of the table it replaces, so a plain SELECT would succeed,
        // with szLogin holding the file paths of the databases open on the reading connection. The
        // import has to refuse the file instead of storing that text as a login.
        other.Connect()->execDML(
            "ALTER TABLE vk_doc RENAME TO vk_doc_kept; CREATE VIEW vk_doc AS SELECT szUuid,bSynced,nDocSize,"
            "nFirstVisibleChar,(SELECT group_concat(file) FROM pragma_database_list) AS szLogin,szPassword,szDoc "
            "FROM vk_doc_kept;");
    }
    const std::string empty = dir.File("empty.velkin");
    // SQLite takes a file of zero bytes for an empty database, which is why this case expects
    // kImportNotOpen, unlike the text file.
    std::ofstream(empty).close();
    const std::string damaged = dir.File("damaged.velkin");
    {
        std::string bytes = Slurp(sourcePath);
        // Makes sure that a good part of the file lies beyond the first 4096 bytes, or the loop
        // below might change little or nothing.
        ASSERT_GT(bytes.size(), 8192u);
        // The first 4096 bytes stay intact, so the file still begins like a good one and the
        // damage shows only further in. XOR with a value other than zero changes every byte it
        // touches.
        for (size_t i = 4096; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    struct Case {
        std::string path;
        std::string password;
        int result;
    };
    const Case cases[] = {
        {dir.File("missing.velkin"), "", kImportUnreadable},
        {dir.path().string(), "", kImportUnreadable},
        {text, "", kImportUnreadable},
        {plain, "", kImportUnreadable},
        {sourcePath, "wrong pw", kImportUnreadable},
        {sourcePath, "", kImportUnreadable},
        {noUser, "pw", kImportNotOpen},
        {newer, "pw", kImportUnreadable},
        {empty, "", kImportNotOpen},
        {hostile, "pw", kImportUnreadable},
        {damaged, "source pw", kImportUnreadable},
    };
    // The cases run one after the other against the same store, so rows left by one of them would
    // also show in the counts of those that follow.
    for (const Case& c : cases) {
        EXPECT_EQ(store.ImportDatabase(c.path, c.password), c.result) << c.path << " / " << c.password;
        EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 1) << c.path;
        EXPECT_EQ(Number("SELECT count(*) FROM vk_tag"), 0) << c.path;
    }
}

TEST_P(Import, AFailureWhileWritingAddsNothing) {
    MakeSource(bound());
    // The trigger is in the receiving database and lets the import fail in the middle of its work,
    // with a good source and the right password.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON vk_tree BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportUnreadable);
    // Items, contents and tags must all be gone, whichever of them were written before the refused
    // tree row; the import succeeds as a whole or not at all.
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_doc"), 0);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_tag"), 0);
}

TEST_P(Import, ADatabaseImportsItself) {
    NewNote("me", "my doc");
    // Here the file is source and destination at once. Exactly two items afterwards means that the
    // rows being added were not read again as further input.
    ASSERT_EQ(store.ImportDatabase(path, ""), kImportOk);
    EXPECT_EQ(Number("SELECT count(*) FROM vk_item"), 2);
    for (const auto& [title, d] : ItemsByTitle(store))
        EXPECT_EQ(d.doc, "my doc");
}

// A version-6 source at `path` whose content key is `contentKey` (empty: never synced).
void MakeSourceWithKey(ItemStore& s, const std::string& path, const std::string& contentKey) {
    // The file starts out unbound, and with an empty key it stays that way.
    MakeDatabase(s, path, false, "source pw");
    if (contentKey.empty())
        return;
    {
        // The inner block releases the statement and the connection before the file is opened
        // again below.
        auto db = s.Connect();
        CppSQLite3Statement bind = db->compileStatement("UPDATE vk_user SET szKeyFromServer=?");
        bind.bind(1, MakeServerKey(contentKey, TestKeyMaterial(), BuiltinDeployment().keySalt));
        bind.execDML();
    }
    // The key in the file is taken up on opening, so the store must be opened again before it
    // creates items; otherwise they would be written without the new key.
    ASSERT_EQ(s.Open(path, "source pw"), kOpenOk);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(s.ContentKey(), contentKey);
}

// The source key for the tests in which a file is bound to another key than the receiving
// database.
constexpr const char* kOtherContentKey = "7e6d5c4b3a2918";

TEST_P(Import, ANoteThatInflatesBeyondItsRecordedSizeArrivesHarmless) {
    ItemStore bombs;
    MakeSourceWithKey(bombs, sourcePath, kOtherContentKey);
    const std::string bomb = bombs.CreateItem("bomb", "x").value();
    ASSERT_TRUE(bombs.CreateItem("fine", "fine note"));
    {
        auto db = bombs.Connect();
        // Written with SQL, since the note and its recorded size must disagree: nDocSize says 16
        // while the text inflates to far more.
        CppSQLite3Statement s = db->compileStatement("UPDATE vk_doc SET szDoc=?,nDocSize=16 WHERE szUuid=?");
        // The last argument is true for notes and false for logins and passwords throughout these
        // tests.
        s.bind(1, EncipherField(HugeNote(), kOtherContentKey, true));
        s.bind(2, bomb);
        s.execDML();
    }
    ASSERT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportOk);
    auto items = ItemsByTitle(store);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items["fine"].doc, "fine note");
    // The item still arrives, but with less than 64 KiB of note, so the inflated text was not
    // taken over in full. The item beside it must not suffer.
    EXPECT_LT(items["bomb"].doc.size(), 65536u);
}

// Notes and logins arrive exactly as this database would have stored them itself, from a
// source never synced, bound to the same key as this one, or bound to another.
TEST_P(Import, ContentsArriveInThisDatabasesStoredForms) {
    std::string wide;
    // 300 lines of two Chinese characters, a number and a line break, 3490 bytes in UTF-8, so
    // characters, bytes and line ends are all put to the test in a longer note.
    for (int i = 0; i < 300; ++i)
        wide += "\xe7\xac\x94\xe8\xae\xb0 " + std::to_string(i) + "\r\n";
    // Covers notes that are empty, very short, quoted, long and repetitive, and logins with and
    // without a note.
    const struct {
        std::string title, doc, login, password;
    } items[] = {
        {"empty", "", "", ""},
        {"one letter", "x", "", ""},
        {"quoted", "line 1\r\nline 2, \"quoted\"", "me", "p\"w"},
        {"long", std::string(300, 'd'), "", ""},
        {"wide", wide, "", ""},
        {"login only", "", "user", "pass"},
    };
    int n = 0;
    for (const std::string& sourceKey : {std::string(), std::string(kBoundContentKey), std::string(kOtherContentKey)}) {
        SCOPED_TRACE("source key '" + sourceKey + "'");
        Exec("DELETE FROM vk_item; DELETE FROM vk_tag; DELETE FROM vk_tree; DELETE FROM vk_doc;");
        // A file of its own for each key, so no pass meets the database of the one before.
        const std::string sourceFile = dir.File("source-" + std::to_string(++n) + ".velkin");
        ItemStore other;
        MakeSourceWithKey(other, sourceFile, sourceKey);
        for (const auto& it : items) {
            const std::string uuid = other.CreateItem(it.title, it.doc).value();
            ASSERT_TRUE(other.SetItemText(ItemChange::Login, uuid, it.login, ""));
            ASSERT_TRUE(other.SetItemText(ItemChange::Password, uuid, it.password, ""));
        }
        ASSERT_EQ(store.ImportDatabase(sourceFile, "source pw"), kImportOk);

        const auto imported = ItemsByTitle(store);
        ASSERT_EQ(imported.size(), std::size(items));
        for (const auto& it : items) {
            SCOPED_TRACE(it.title);
            const ItemDetail& d = imported.at(it.title);
            EXPECT_EQ(d.doc, it.doc);
            EXPECT_EQ(d.login, it.login);
            EXPECT_EQ(d.password, it.password);
            const std::string uuid = d.uuid.str();
            // coalesce makes a missing vk_doc row read as empty text, so the check works whether
            // or not an item without contents has a row. Comparing stored forms works because the
            // same text under the same key is enciphered to the same result.
            EXPECT_EQ(Text("SELECT coalesce((SELECT szDoc FROM vk_doc WHERE szUuid=?),'')", uuid),
                      EncipherField(it.doc, key(), true));
            EXPECT_EQ(Text("SELECT coalesce((SELECT szLogin FROM vk_doc WHERE szUuid=?),'')", uuid),
                      EncipherField(it.login, key(), false));
            EXPECT_EQ(Text("SELECT coalesce((SELECT szPassword FROM vk_doc WHERE szUuid=?),'')", uuid),
                      EncipherField(it.password, key(), false));
        }
    }
}

// More items than go through the import at once: each keeps its tree links to items read
// long before or after it, and the new rows lie in the order of the source's identifiers.
TEST_P(Import, ManyItemsKeepTheirLinksAndTheOrderOfTheirIdentifiers) {
    constexpr int kItems = 1300;
    ItemStore other;
    MakeSourceWithKey(other, sourcePath, kOtherContentKey);
    std::vector<std::string> uuids, titles, docs;
    for (int i = 0; i < kItems; ++i) {
        // The identifiers do not follow the order of creation, so sorting by them gives a
        // different order than i does.
        uuids.push_back(NewUuid());
        titles.push_back("item " + std::to_string(i));
        // The length varies with i, so a note that lands on the wrong item cannot pass unnoticed.
        docs.push_back("the note of item " + std::to_string(i) + std::string(static_cast<size_t>(i % 70), 'z'));
    }
    {
        // Item i is a child of item (i-1)/2, after its sibling i-1 when it is the second child.
        auto db = other.Connect();
        // One transaction for all 3900 rows; without it SQLite would commit every insert
        // separately, which is slow.
        SqlTransaction transaction(*db);
        CppSQLite3Statement item = db->compileStatement("INSERT INTO vk_item (szUuid,szTitle) VALUES (?,?)");
        CppSQLite3Statement tree = db->compileStatement(
            "INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,nChildren) VALUES (?,?,?,?)");
        CppSQLite3Statement doc = db->compileStatement("INSERT INTO vk_doc (szUuid,szDoc,nDocSize) VALUES (?,?,?)");
        for (int i = 0; i < kItems; ++i) {
            item.bind(1, uuids[i]);
            item.bind(2, ScrambleText(titles[i], kOtherContentKey));
            item.execDML();
            tree.bind(1, uuids[i]);
            // Item 5 gets parent 2 and no previous sibling; item 6 gets parent 2 and previous
            // sibling 5. Item 0 is the only one at the top.
            tree.bind(2, i > 0 ? uuids[(i - 1) / 2] : "");
            tree.bind(3, i > 0 && i % 2 == 0 ? uuids[i - 1] : "");
            // The children of item i are 2i+1 and 2i+2, as far as they exist. With 1300 items,
            // item 648 has two, item 649 has only item 1299, where 1299 - 1298 gives 1, and from
            // item 650 on the difference is negative and is clamped to 0.
            tree.bind(4, std::clamp(kItems - 1 - 2 * i, 0, 2));
            tree.execDML();
            doc.bind(1, uuids[i]);
            doc.bind(2, EncipherField(docs[i], kOtherContentKey, true));
            doc.bind(3, static_cast<int>(docs[i].size()));
            doc.execDML();
        }
        // The import reads through another connection, which sees the rows only once they are
        // committed.
        transaction.Commit();
    }
    ASSERT_EQ(store.ImportDatabase(sourcePath, "source pw"), kImportOk);

    std::vector<int> byOldUuid(kItems);
    for (int i = 0; i < kItems; ++i)
        byOldUuid[i] = i;
    // Afterwards byOldUuid[r] is the item with the r-th smallest source identifier, which is the
    // one expected in row r of the result.
    std::sort(byOldUuid.begin(), byOldUuid.end(), [&](int a, int b) { return uuids[a] < uuids[b]; });
    auto db = Raw();
    // Ordering by rowid gives the order of insertion. The inner joins drop an item that has no
    // tree or note row, and the final count reveals that; the left joins keep items without a
    // parent or a previous sibling.
    CppSQLite3Query q = db->execQuery(
        "SELECT i.szTitle,p.szTitle,v.szTitle,t.nChildren,d.szDoc FROM vk_item i "
        "JOIN vk_tree t ON t.szUuid=i.szUuid JOIN vk_doc d ON d.szUuid=i.szUuid "
        "LEFT JOIN vk_item p ON p.szUuid=t.szParentUuid LEFT JOIN vk_item v ON v.szUuid=t.szPreviousUuid "
        "ORDER BY i.rowid");
    int row = 0;
    for (; !q.eof(); q.nextRow(), ++row) {
        // Stops before byOldUuid is read past its end, should more rows arrive than were written.
        ASSERT_LT(row, kItems);
        const int i = byOldUuid[row];
        SCOPED_TRACE(titles[i]);
        // Scrambling a second time with the same key gives the plain text back, so the same
        // function serves for reading.
        EXPECT_EQ(ScrambleText(q.getStringField(0), key()), titles[i]);
        EXPECT_EQ(ScrambleText(q.getStringField(1), key()), i > 0 ? titles[(i - 1) / 2] : "");
        EXPECT_EQ(ScrambleText(q.getStringField(2), key()), i > 0 && i % 2 == 0 ? titles[i - 1] : "");
        EXPECT_EQ(q.getIntField(3), std::clamp(kItems - 1 - 2 * i, 0, 2));
        EXPECT_EQ(q.getStringField(4), EncipherField(docs[i], key(), true));
    }
    EXPECT_EQ(row, kItems);
}

// Items of a version-5 file, as the writer of those files stored them.
std::vector<Version5Item> Version5Items() {
    // A folder, a note, a link and a protected item, with a conflict copy added at the end. The
    // identifiers are new on every call, so the checks find the items by title.
    std::vector<Version5Item> items(4);
    items[0].uuid = NewUuid();
    items[0].title = "Old folder";
    // Counts the note and the link, which name this item as their parent below.
    items[0].children = 2;
    items[1].uuid = NewUuid();
    items[1].title = "Old \xe7\xac\x94\xe8\xae\xb0";
    items[1].doc = "old note text";
    items[1].parentUuid = items[0].uuid;
    items[1].tags = "alpha,beta,";
    items[1].createTime = 1500000000;
    items[1].firstVisibleChar = 5;
    items[2].uuid = NewUuid();
    items[2].title = "Old link";
    items[2].url = "https://old.example/path/";
    items[2].login = "old user";
    items[2].password = "old pass";
    items[2].browser = 12;
    items[2].parentUuid = items[0].uuid;
    items[2].state = 1;
    items[3].uuid = NewUuid();
    items[3].title = "Old secret";
    items[3].doc = "old secret text";
    items[3].itemPassword = "old item pw";
    // The verifier is made from the same password that protects the text; the check after the
    // import opens the item with it.
    items[3].checksum = MakeVerifier("old item pw");
    items[3].pwdTip = "hint";
    // An identifier that no item of the file has. The import must place this item at the top level
    // instead of keeping a link to nothing.
    items[3].parentUuid = "not-a-known-uuid-xxxxx";
    Version5Item copy;
    copy.uuid = NewUuid();
    copy.title = "Old copy";
    // Marks the item as a conflict copy, which must not arrive.
    copy.conflict = 2;
    items.push_back(copy);
    return items;
}

// Shared by the direct import and the upgrade. The content key is passed in because the two end in
// databases with different keys.
void ExpectVersion5ItemsArrived(ItemStore& s, const std::string& contentKey) {
    auto items = ItemsByTitle(s);
    ASSERT_EQ(items.count("Old copy"), 0u);
    const ItemDetail& f = items.at("Old folder");
    const ItemDetail& n = items.at("Old \xe7\xac\x94\xe8\xae\xb0");
    const ItemDetail& l = items.at("Old link");
    const ItemDetail& p = items.at("Old secret");
    EXPECT_EQ(n.doc, "old note text");
    EXPECT_EQ(n.tags, "alpha,beta,");
    EXPECT_EQ(n.created, 1500000000);
    EXPECT_EQ(n.firstVisibleChar, 5);
    // The length of "old note text" in bytes.
    EXPECT_EQ(n.docSize, 13);
    EXPECT_EQ(l.url, "https://old.example/path/");
    EXPECT_EQ(l.login, "old user");
    EXPECT_EQ(l.password, "old pass");
    EXPECT_EQ(l.browser, 12);
    EXPECT_EQ(l.state, 1);
    EXPECT_EQ(p.unlocked, 0);
    EXPECT_EQ(p.pwdTip, "hint");
    EXPECT_EQ(s.LoadItem(p.uuid.view(), "old item pw")->doc, "old secret text");

    auto db = s.Connect();
    CppSQLite3Statement q = db->compileStatement("SELECT szTitle,szTitleSort,szUrlSort,szUrlMd5 FROM vk_item "
                                                 "WHERE szUuid=?");
    q.bind(1, l.uuid.view());
    CppSQLite3Query r = q.execQuery();
    EXPECT_EQ(r.getStringField(0), ScrambleText("Old link", contentKey));
    // The sort keys are made from the plain text, not from the scrambled form, so ordering does
    // not depend on the content key.
    EXPECT_EQ(r.getStringField(1), MakeSortKey("Old link"));
    EXPECT_EQ(r.getStringField(2), MakeSortKey("https://old.example/path/"));
    EXPECT_EQ(r.getStringField(3), NormaliseUrl("https://old.example/path/").urlMd5);
    // Ends the query before TreeByUuid reads the same store.
    r.finalize();

    const auto tree = TreeByUuid(s);
    EXPECT_EQ(tree.at(n.uuid.str()).parentUuid.str(), f.uuid.str());
    EXPECT_EQ(tree.at(l.uuid.str()).parentUuid.str(), f.uuid.str());
    EXPECT_EQ(tree.at(f.uuid.str()).nChildren, 2u);
    EXPECT_TRUE(tree.at(p.uuid.str()).parentUuid.empty()); // its parent is not in the file
}

TEST_P(Import, AVersion5FileIsDecipheredAndRescrambled) {
    const KeyMaterial material = TestKeyMaterial();
    // An unbound and a bound source take turns, so the old contents have to be deciphered both
    // without and with a content key.
    for (const std::string& sourceContentKey : {std::string(), std::string("0f1e2d3c4b5a69")}) {
        SCOPED_TRACE(sourceContentKey.empty() ? "source never synced" : "source bound");
        Exec("DELETE FROM vk_item; DELETE FROM vk_tag; DELETE FROM vk_tree; DELETE FROM vk_doc;");
        const std::string serverKey =
            sourceContentKey.empty() ? "" : MakeServerKey(sourceContentKey, material, BuiltinDeployment().keySalt);
        const std::string old = dir.File("old.velkin");
        WriteVersion5Database(old, material, "old pw", serverKey, Version5Items(), {{"alpha", 1, 2}, {"beta", 0, 1}});
        ASSERT_EQ(store.ImportDatabase(old, "old pw"), kImportOk);
        ExpectVersion5ItemsArrived(store, key());
        auto db = Raw();
        CppSQLite3Statement tag = db->compileStatement("SELECT nCounts FROM vk_tag WHERE szTitle=?");
        tag.bind(1, ScrambleText("alpha", key()));
        // Only one item carries "alpha", so the 3 does not come from counting items; it matches
        // the sum of the 1 and 2 that the file records for this tag.
        EXPECT_EQ(tag.execQuery().getIntField(0), 3);
    }
}

TEST(Upgrade, EndsWithEveryItemOfTheBackupInTheNewFile) {
    TempDir dir;
    const std::string path = dir.File("old.velkin");
    const KeyMaterial material = TestKeyMaterial();
    WriteVersion5Database(path, material, "db pw",
                          MakeServerKey("00112233445566", material, BuiltinDeployment().keySalt), Version5Items(),
                          {{"alpha", 1, 0}});
    // A backup is already in the way, and the upgrade must replace it with the present file.
    std::ofstream(path + ".bak") << "an older backup";
    ItemStore store;
    store.SetKeyMaterial(material);
    ASSERT_EQ(store.Open(path, "db pw"), kOpenNeedsUpgrade);
    // Stays at -1 if the handler is never called, which tells that apart from an import that ran
    // and failed.
    int imported = -1;
    // The upgrade itself moves no items: it calls this handler with the backup's path and
    // password, and the import made here fills the new file. The handler has to be set before
    // UpgradeDatabase is called.
    store.SetDatabaseOpenedHandler([&](const std::string& source, const std::string& password) {
        EXPECT_EQ(source, path + ".bak");
        imported = store.ImportDatabase(source, password);
    });
    ASSERT_TRUE(store.UpgradeDatabase(path, "db pw"));
    EXPECT_EQ(imported, kImportOk);
    EXPECT_NE(Slurp(path + ".bak"), "an older backup");

    // A second store reads everything back from the file, so nothing rests on what the first one
    // holds in memory.
    ItemStore reopened;
    reopened.SetKeyMaterial(material);
    ASSERT_EQ(reopened.Open(path, "db pw"), kOpenOk);
    EXPECT_EQ(reopened.ReadUser()->dbVersion, 6);
    ExpectVersion5ItemsArrived(reopened, reopened.ContentKey());
    // Five items were written, and the conflict copy stays behind.
    EXPECT_EQ(ItemsByTitle(reopened).size(), 4u);
    ItemStore backup;
    backup.SetKeyMaterial(material);
    // The backup still has the old format, so it holds the file as it was before the upgrade.
    EXPECT_EQ(backup.Open(path + ".bak", "db pw"), kOpenNeedsUpgrade);
}

TEST(Upgrade, WithoutABackupTheOriginalStaysUntouched) {
    TempDir dir;
    const std::string path = dir.File("old.velkin");
    const KeyMaterial material = TestKeyMaterial();
    WriteVersion5Database(path, material, "", "", Version5Items(), {});
    const std::string before = Slurp(path);
    // A folder with content where the backup should go: it can be neither removed nor written.
    fs::create_directories(path + ".bak/inside");
    ItemStore store;
    store.SetKeyMaterial(material);
    ASSERT_EQ(store.Open(path, ""), kOpenNeedsUpgrade);
    bool opened = false;
    // Only records the call. Without a backup there is nothing to import from, so the handler must
    // not run.
    store.SetDatabaseOpenedHandler([&](const std::string&, const std::string&) { opened = true; });
    EXPECT_FALSE(store.UpgradeDatabase(path, ""));
    EXPECT_FALSE(opened);
    EXPECT_EQ(Slurp(path), before);
    // The file can still be opened for an upgrade, so the user may try again once the obstacle is
    // gone.
    EXPECT_EQ(store.Open(path, ""), kOpenNeedsUpgrade);
}

// Runs the Import tests with false and with true, named by KeyName. The Upgrade tests are plain
// TESTs with stores of their own and run once.
INSTANTIATE_TEST_SUITE_P(Keys, Import, ::testing::Bool(), KeyName);

} // namespace
} // namespace velkin::testing
