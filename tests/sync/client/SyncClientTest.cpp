// The sync client against a real velkin-syncd over TLS on loopback: real database files with
// the page codec, the real server and its storage.

#include "store/records/TreeSaveBuffer.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/ClientDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace velkin::sync::testing {
namespace {

using server::testing::SyncdProcess;

// One server process serves the whole suite, as starting one per test would be slow. The tests
// stay apart through their accounts: each takes a new one from NewAccount, so no test sees a
// notebook made by another. A test that stops the server cannot use this fixture.
class SyncClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new SyncdProcess();
        server->Start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    static std::string NewAccount() {
        static std::atomic<int> n{0};
        const std::string account = "user" + std::to_string(++n) + "@example.org";
        server->AddUser(account, kPassword);
        return account;
    }

    // The defaults, action 0 without a choice, suit an account that has no notebook yet and a
    // database that is already bound. An unbound database of an account with a notebook gets
    // kSyncChooseNotebook back and has to come again with action 1 and the notebook's identifier,
    // as Join does.
    static SyncResult Sync(ClientDatabase& db, const std::string& account, uint8_t action = 0,
                           const std::string& choice = {}, SyncOptions options = {}) {
        return db.Sync(server->Port(), server->CaFile(), account, kPassword, action, choice, std::move(options));
    }

    // A second database of the account, joined to its only notebook.
    static void Join(ClientDatabase& db, const std::string& account) {
        // Joining takes two runs: the first is answered with the list of notebooks, the second
        // names the one to join. The list must hold exactly one entry, so this also checks that
        // earlier runs left no further notebook. A failed ASSERT leaves only this helper, and the
        // calling test goes on with the failure recorded.
        const SyncResult choose = Sync(db, account);
        ASSERT_EQ(choose.resultCode, kSyncChooseNotebook) << choose.error;
        ASSERT_EQ(choose.notebooks.size(), 1u);
        const SyncResult joined = Sync(db, account, 1, choose.notebooks[0].uuid);
        ASSERT_EQ(joined.resultCode, kSyncSuccess) << joined.error;
    }

    static std::string Note(ClientDatabase& db, const std::string& title, const std::string& doc) {
        auto uuid = db.Store().CreateItem(title, doc);
        // ASSERT needs a function that returns void, so a failure is recorded here and an empty
        // identifier is returned.
        EXPECT_TRUE(uuid);
        return uuid.value_or("");
    }

    static bool SetText(ClientDatabase& db, int slot, const std::string& uuid, const std::string& text) {
        return db.Store().SetItemText(slot, uuid, text, "");
    }

    static inline SyncdProcess* server = nullptr;
    static constexpr const char* kPassword = "account password";
};

// Counts what the next run would still have to send: rows with bSynced=0 in the four tables, plus
// every row of vk_deleted, since a deletion waits there until the server has it. Two edited items
// and one deletion give at least 3; 0 means that nothing is pending.
long long Unsynced(ClientDatabase& db) {
    return db.Number("SELECT (SELECT count(*) FROM vk_item WHERE bSynced=0)+(SELECT count(*) FROM vk_doc WHERE "
                     "bSynced=0)+(SELECT count(*) FROM vk_tree WHERE bSynced=0)+(SELECT count(*) FROM vk_tag WHERE "
                     "bSynced=0)+(SELECT count(*) FROM vk_deleted)");
}

// Fills one database with each kind of content (a folder, a note, a link with login and password,
// a wide title, a locked item, tags and a tree), binds it with its first run, and joins a second
// database that must end up with the same content. A last run without changes must leave the first
// database as it was.
TEST_F(SyncClient, TheFirstSyncBindsAndUploadsAndASecondDatabaseReceivesEverything) {
    const std::string account = NewAccount();
    ClientDatabase a("a");
    ItemStore& store = a.Store();
    const std::string folder = Note(a, "Folder", "");
    const std::string note = Note(a, "Shopping 购物清单", "milk\neggs\n牛奶 and bread");
    const AddLinkResult link = store.AddLinkItem("Example sign-in", "https://example.org/login?next=%2F", 10);
    ASSERT_FALSE(link.uuid.empty());
    ASSERT_TRUE(SetText(a, ItemChange::Login, link.uuid, "alice"));
    ASSERT_TRUE(SetText(a, ItemChange::Password, link.uuid, "s3cret!"));
    const std::string longTitle(57, 'x');
    const std::string chinese = [] {
        std::string t;
        for (int i = 0; i < 58; ++i)
            t += "字";
        return t; // 174 bytes, stored scrambled in a form that may take more
    }();
    const std::string wide = Note(a, chinese, std::string(2000, 'n'));
    const std::string secret = Note(a, "Secret", "hidden text");
    // The item has no password yet, hence the empty current one. From here on its text can be read
    // only with "item password".
    ASSERT_TRUE(store.SetItemPassword(secret, "", "item password", "the usual"));
    ASSERT_TRUE(store.SetItemTag(note, false, "home"));
    ASSERT_TRUE(store.SetItemTag(link.uuid, false, "work"));
    TreeSaveBuffer tree;
    auto row = [](const std::string& u, const std::string& parent, const std::string& previous, uint32_t children) {
        TreeRow r;
        r.uuid = u;
        r.parentUuid = parent;
        r.previousUuid = previous;
        r.nChildren = children;
        r.bExpand = children > 0;
        return r;
    };
    // The top level is folder, wide, secret; note and link lie inside the folder. Each row names
    // its parent and the sibling before it, and the first of a level leaves the sibling empty. The
    // folder's child count of 2 has to agree with the two rows that name it as parent.
    tree.rows = {row(folder, "", "", 2), row(note, folder, "", 0), row(link.uuid, folder, note, 0),
                 row(wide, "", folder, 0), row(secret, "", wide, 0)};
    ASSERT_TRUE(store.SaveTree(tree, true));

    // The account is new and has no notebook to offer, so action 0 binds the database at once
    // instead of asking for a choice.
    const SyncResult first = Sync(a, account);
    ASSERT_EQ(first.resultCode, kSyncSuccess) << first.error;
    EXPECT_FALSE(first.notebookName.empty());
    EXPECT_GT(first.rowsAcknowledged, 0u);
    EXPECT_GT(first.bytesSent, 0u);
    EXPECT_GT(first.bytesReceived, 0u);
    // Bound: the rows are re-encoded under the notebook's key and read back as they were.
    EXPECT_FALSE(store.ContentKey().empty());
    EXPECT_EQ(a.Text("SELECT szKeyFromServer FROM vk_user").size(), 22u);
    // The raw column must differ from the plain title, while LoadItem below returns it unchanged:
    // together they show that the title is stored encoded and that the store decodes it with the
    // right key.
    EXPECT_NE(a.Text("SELECT szTitle FROM vk_item WHERE szUuid=?", note), "Shopping 购物清单");
    EXPECT_EQ(Unsynced(a), 0);
    EXPECT_EQ(store.LoadItem(note, "")->title, "Shopping 购物清单");
    EXPECT_EQ(store.LoadItem(note, "")->doc, "milk\neggs\n牛奶 and bread");
    EXPECT_EQ(store.LoadItem(wide, "")->title, chinese);
    EXPECT_EQ(store.LoadItem(link.uuid, "")->password, "s3cret!");
    EXPECT_EQ(store.LoadItem(secret, "item password")->doc, "hidden text");

    ClientDatabase b("b");
    Join(b, account);
    // Both databases must hold the same content key, or the rows uploaded by one could not be read
    // by the other.
    EXPECT_EQ(b.Store().ContentKey(), store.ContentKey());
    EXPECT_EQ(b.SyncedContent(), a.SyncedContent());
    EXPECT_EQ(Unsynced(b), 0);
    const auto got = b.Store().LoadItem(link.uuid, "");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, "Example sign-in");
    EXPECT_EQ(got->url, "https://example.org/login?next=%2F");
    EXPECT_EQ(got->login, "alice");
    EXPECT_EQ(got->password, "s3cret!");
    // The tag list is text with a comma after each tag, so the single tag "work" reads back as
    // "work,".
    EXPECT_EQ(got->tags, "work,");
    EXPECT_EQ(b.Store().LoadItem(secret, "item password")->doc, "hidden text");
    // A wrong password still finds the item; it comes back with unlocked at 0 instead of as a
    // missing result.
    EXPECT_EQ(b.Store().LoadItem(secret, "wrong")->unlocked, 0);
    // The page asked for is not the stored one: the login of /login?next=%2F is found for /other
    // because the host is the same.
    EXPECT_EQ(b.Store().FindWebsiteLogin("https://example.org/other", false).value_or(""), "alice");

    // Nothing changed on either side: a run signs in, sends six empty blocks and changes nothing.
    const std::string before = a.Dump();
    const SyncResult again = Sync(a, account);
    ASSERT_EQ(again.resultCode, kSyncSuccess) << again.error;
    EXPECT_EQ(again.rowsAcknowledged, 0u);
    EXPECT_EQ(again.rowsApplied, 0u);
    EXPECT_EQ(a.Dump(), before);
}

// A and B start from the same synchronised item, both change its title and document, and A
// synchronises first. The server therefore holds A's version when B arrives with its own, and B
// has to keep both.
TEST_F(SyncClient, EditsOfOneItemOnBothSidesGiveExactlyOneConflictCopy) {
    const std::string account = NewAccount();
    ClientDatabase a("a"), b("b");
    const std::string item = Note(a, "Plan", "version 0");
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    Join(b, account);

    ASSERT_TRUE(SetText(a, ItemChange::Title, item, "Plan from A"));
    ASSERT_TRUE(SetText(a, ItemChange::Doc, item, "version A"));
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    ASSERT_TRUE(SetText(b, ItemChange::Title, item, "Plan from B"));
    ASSERT_TRUE(SetText(b, ItemChange::Doc, item, "version B"));

    const SyncResult r = Sync(b, account);
    ASSERT_EQ(r.resultCode, kSyncSuccess) << r.error;
    // The item holds the server's version, one copy holds B's own.
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_item WHERE n8Conflict=2"), 1);
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_conflict WHERE szUuidConflictWith=?", item), 1);
    // The value 1 marks the item that has a conflict, 2 the copy that holds the local version.
    EXPECT_EQ(b.Number("SELECT n8Conflict FROM vk_item WHERE szUuid=?", item), 1);
    // The vk_conflict row links the two: szUuid is the copy, szUuidConflictWith the item it was
    // split from.
    const std::string copy = b.Text("SELECT szUuid FROM vk_conflict WHERE szUuidConflictWith=?", item);
    EXPECT_EQ(b.Store().LoadItem(item, "")->title, "Plan from A");
    EXPECT_EQ(b.Store().LoadItem(item, "")->doc, "version A");
    EXPECT_EQ(b.Store().LoadItem(copy, "")->title, "Plan from B");
    EXPECT_EQ(b.Store().LoadItem(copy, "")->doc, "version B");
    // The copy is a row of vk_item too, so a count of 0 also shows that it is not waiting to be
    // uploaded.
    EXPECT_EQ(Unsynced(b), 0);

    // The copy is local: it never reaches the notebook.
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    EXPECT_EQ(a.Number("SELECT count(*) FROM vk_item"), 1);
    EXPECT_EQ(a.Store().LoadItem(item, "")->doc, "version A");

    // Settling it on B for B's version sends that to A.
    ASSERT_TRUE(b.Store().ResolveConflict(copy));
    // B has to run before A: B's run brings the settled version to the server, and only then can
    // A's run fetch it.
    ASSERT_EQ(Sync(b, account).resultCode, kSyncSuccess);
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    EXPECT_EQ(a.Store().LoadItem(item, "")->title, "Plan from B");
    EXPECT_EQ(a.Store().LoadItem(item, "")->doc, "version B");
}

// Sends three kinds of removal from A to B: an item moved to the trash, an item deleted for good
// and a tag taken off an item. Afterwards B takes the trashed item back out, and that has to reach
// A.
TEST_F(SyncClient, DeletionsTagRemovalsAndTheTrashTravel) {
    const std::string account = NewAccount();
    ClientDatabase a("a"), b("b");
    const std::string keep = Note(a, "Keep", "kept");
    const std::string trashed = Note(a, "To the trash", "soon gone");
    const std::string deleted = Note(a, "Deleted", "gone");
    ASSERT_TRUE(a.Store().SetItemTag(keep, false, "urgent"));
    ASSERT_TRUE(a.Store().SetItemTag(keep, false, "later"));
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    Join(b, account);
    ASSERT_EQ(b.Number("SELECT count(*) FROM vk_tag"), 2);

    TreeSaveBuffer trash;
    // Both items go to the trash first; the deletion below then takes only one of them out of the
    // database.
    trash.trashed = {UuidText(trashed), UuidText(deleted)};
    ASSERT_TRUE(a.Store().SaveTree(trash, true));
    ASSERT_TRUE(a.Store().DeleteItem(deleted));
    // The second argument true removes the tag. No other item carries "urgent", so the tag itself
    // disappears, and B goes from two tags to one.
    ASSERT_TRUE(a.Store().SetItemTag(keep, true, "urgent"));
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    // The record of a deletion is dropped once a run has delivered it, so later runs do not send
    // it again.
    EXPECT_EQ(a.Number("SELECT count(*) FROM vk_deleted"), 0);

    const SyncResult r = Sync(b, account);
    ASSERT_EQ(r.resultCode, kSyncSuccess) << r.error;
    // The trashed item is still a row on B, with state 2, while the deleted one has lost both its
    // item row and its document row.
    EXPECT_EQ(b.Number("SELECT n8State FROM vk_item WHERE szUuid=?", trashed), 2);
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_item WHERE szUuid=?", deleted), 0);
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_doc WHERE szUuid=?", deleted), 0);
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_tag"), 1);
    EXPECT_EQ(b.Store().LoadItem(keep, "")->tags, "later,");
    EXPECT_EQ(b.SyncedContent(), a.SyncedContent());

    // Back out of the trash on B, and the trash emptied on A of what remains.
    ItemChange restore;
    restore.uuid = trashed;
    // State 0 takes the item out of the trash; on both sides it was 2 before.
    restore.state = 0;
    ASSERT_TRUE(b.Store().UpdateItem(restore));
    ASSERT_EQ(Sync(b, account).resultCode, kSyncSuccess);
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    EXPECT_EQ(a.Number("SELECT n8State FROM vk_item WHERE szUuid=?", trashed), 0);
}

// A row changed while the run is on the network is not marked synchronised by the
// acknowledgement of its older version: the next run takes it.
// A run the server committed but this side never did (the program was killed before its own
// transaction committed): the next run receives the uploaded rows back from the server. An item
// deleted in between stays deleted, here and in the notebook.
TEST_F(SyncClient, AnItemDeletedAfterARunThatNeverCommittedHereStaysDeleted) {
    // The lost run is played by putting back a copy of the database file taken before it: the
    // server then has the rows, while the database believes they were never sent.
    const std::string account = NewAccount();
    ClientDatabase a("a");
    // The empty database is bound first, so that the run lost below is an ordinary later one. The
    // test after this one covers a lost binding run.
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    const std::string keep = Note(a, "Keep", "kept");
    const std::string gone = Note(a, "Gone", "deleted after the lost run");
    const std::string before = a.Path() + ".before";
    std::filesystem::copy_file(a.Path(), before);
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    std::filesystem::copy_file(before, a.Path(), std::filesystem::copy_options::overwrite_existing);
    // The file was replaced underneath the store, so it has to be opened again to work on the
    // restored content and not on what it held before.
    ASSERT_EQ(a.Store().Open(a.Path(), "database password"), kOpenOk);

    ASSERT_TRUE(a.Store().DeleteItem(gone));
    const SyncResult r = Sync(a, account);
    ASSERT_EQ(r.resultCode, kSyncSuccess) << r.error;
    EXPECT_EQ(a.Number("SELECT count(*) FROM vk_item WHERE szUuid=?", gone), 0);
    // The server returns Keep, which is also still marked as unsent here. Its content is the same
    // on both sides, so this must not be taken for a conflict.
    EXPECT_EQ(a.Number("SELECT count(*) FROM vk_item WHERE n8Conflict=2"), 0);
    EXPECT_EQ(a.Store().LoadItem(keep, "")->doc, "kept");
    EXPECT_EQ(Unsynced(a), 0);

    // A database that joins afterwards shows what the notebook itself holds: the deletion must
    // have reached the server, not just hidden the item on A.
    ClientDatabase b("b");
    Join(b, account);
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_item WHERE szUuid=?", gone), 0);
    EXPECT_EQ(b.SyncedContent(), a.SyncedContent());
}

// The same for the binding run: the server made the notebook and took the rows, this side never
// knew. The next run joins that notebook, and what was deleted in between stays deleted.
TEST_F(SyncClient, AnItemDeletedAfterABindingRunThatNeverCommittedHereStaysDeleted) {
    const std::string account = NewAccount();
    ClientDatabase a("a");
    const std::string keep = Note(a, "Keep", "kept");
    const std::string gone = Note(a, "Gone", "deleted after the lost run");
    const std::string before = a.Path() + ".before";
    // The copy is taken before any run, so the restored database has no notebook key, which the
    // check of ContentKey below confirms.
    std::filesystem::copy_file(a.Path(), before);
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    std::filesystem::copy_file(before, a.Path(), std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(a.Store().Open(a.Path(), "database password"), kOpenOk);
    ASSERT_TRUE(a.Store().ContentKey().empty());

    ASSERT_TRUE(a.Store().DeleteItem(gone));
    // A plain run would be asked to choose, because the lost run already made the account's
    // notebook. Join takes that one, and its check for a single entry shows that no second
    // notebook was made.
    Join(a, account);
    EXPECT_EQ(a.Number("SELECT count(*) FROM vk_item WHERE szUuid=?", gone), 0);
    EXPECT_EQ(a.Store().LoadItem(keep, "")->doc, "kept");
    EXPECT_EQ(Unsynced(a), 0);

    ClientDatabase b("b");
    Join(b, account);
    EXPECT_EQ(b.Number("SELECT count(*) FROM vk_item WHERE szUuid=?", gone), 0);
    EXPECT_EQ(b.SyncedContent(), a.SyncedContent());
}

// The item goes through three versions: "first words" is on both sides, "second words" is in the
// upload, and "third words" is written after the upload has left but before the run ends.
TEST_F(SyncClient, AChangeMadeWhileARunIsInFlightIsUploadedByTheNextRun) {
    const std::string account = NewAccount();
    ClientDatabase a("a"), b("b");
    const std::string item = Note(a, "Draft", "first words");
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    Join(b, account);

    ASSERT_TRUE(SetText(a, ItemChange::Doc, item, "second words"));
    ASSERT_TRUE(SetText(a, ItemChange::Title, item, "Draft 2"));
    SyncOptions options;
    options.onStep = [&](SyncStep step) {
        // At this step the upload already carries "second words", so these edits come too late for
        // it. They are made through the same store that the run is using, from within its
        // callback.
        if (step == SyncStep::UploadSent) {
            EXPECT_TRUE(SetText(a, ItemChange::Doc, item, "third words"));
            EXPECT_TRUE(SetText(a, ItemChange::Title, item, "Draft 3"));
        }
    };
    const SyncResult inFlight = Sync(a, account, 0, {}, options);
    ASSERT_EQ(inFlight.resultCode, kSyncSuccess) << inFlight.error;
    // The run succeeded, but the server acknowledged the older version. Marking the rows as
    // synchronised now would leave "third words" on this side for good, since only rows with
    // bSynced=0 are sent.
    EXPECT_EQ(a.Number("SELECT bSynced FROM vk_item WHERE szUuid=?", item), 0);
    EXPECT_EQ(a.Number("SELECT bSynced FROM vk_doc WHERE szUuid=?", item), 0);

    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    EXPECT_EQ(Unsynced(a), 0);
    ASSERT_EQ(Sync(b, account).resultCode, kSyncSuccess);
    // B last ran when it held "first words", so it goes straight to the third version and must not
    // report the second.
    EXPECT_EQ(b.Store().LoadItem(item, "")->title, "Draft 3");
    EXPECT_EQ(b.Store().LoadItem(item, "")->doc, "third words");
}

// An item row that arrives without its document (only the title changed on the other side)
// is changed in place: the local note and its tree position stay.
TEST_F(SyncClient, AServerItemRowWithoutItsDocumentKeepsTheLocalNoteAndPosition) {
    const std::string account = NewAccount();
    ClientDatabase a("a"), b("b");
    const std::string parent = Note(a, "Parent", "");
    const std::string item = Note(a, "Recipe", "flour, water, salt");
    TreeSaveBuffer tree;
    // Two rows are enough: the parent at the top with one child, and the item below it. The fields
    // left at their defaults mean no parent and no previous sibling.
    tree.rows.resize(2);
    tree.rows[0].uuid = parent;
    tree.rows[0].nChildren = 1;
    tree.rows[1].uuid = item;
    tree.rows[1].parentUuid = parent;
    ASSERT_TRUE(a.Store().SaveTree(tree, true));
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    Join(b, account);

    // Only the title changes, so A sends the item row without a document or tree row.
    ASSERT_TRUE(SetText(a, ItemChange::Title, item, "Bread"));
    ASSERT_EQ(Sync(a, account).resultCode, kSyncSuccess);
    const SyncResult r = Sync(b, account);
    ASSERT_EQ(r.resultCode, kSyncSuccess) << r.error;
    EXPECT_EQ(r.rowsApplied, 1u); // the item row alone
    EXPECT_EQ(b.Store().LoadItem(item, "")->title, "Bread");
    // If B replaced the item instead of changing it in place, its document and its place under the
    // parent would be lost, as neither comes with this update.
    EXPECT_EQ(b.Store().LoadItem(item, "")->doc, "flour, water, salt");
    EXPECT_EQ(b.Text("SELECT szParentUuid FROM vk_tree WHERE szUuid=?", item), parent);
}

// The server ends (killed) before the run could finish: whatever the point, the database is
// exactly as before the run, still unbound after a first run, and the next run completes.
TEST(SyncClientKilledServer, LeavesTheDatabaseExactlyAsBeforeTheRun) {
    // Each case has a server and an account of its own, because the server is killed in the middle
    // of a run and the shared one of the fixture must stay up for the other tests.
    struct Case {
        const char* name;
        bool firstRun;
        // The step of the client's run at whose callback the server is killed.
        SyncStep killAt;
    };
    const Case cases[] = {
        {"first run, before connecting", true, SyncStep::LocalDataRead},
        {"first run, upload sent", true, SyncStep::UploadSent},
        {"later run, upload sent", false, SyncStep::UploadSent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncdProcess server;
        server.Start();
        server.AddUser("killed@example.org", "pw");
        ClientDatabase db;
        auto sync = [&](SyncOptions options = {}) {
            return db.Sync(server.Port(), server.CaFile(), "killed@example.org", "pw", 0, {}, options);
        };
        const std::string item = db.Store().CreateItem("Before", "text").value();
        // A later run needs a bound database and something to send, hence a complete run followed
        // by an edit of the document.
        if (!c.firstRun) {
            ASSERT_EQ(sync().resultCode, kSyncSuccess);
            ASSERT_TRUE(db.Store().SetItemText(ItemChange::Doc, item, "changed", ""));
        }
        // Taken after all preparation, so that only the interrupted run can make a difference.
        const std::string before = db.Dump();
        const std::string keyBefore = db.Store().ContentKey();
        SyncOptions options;
        // The callback runs inside the client's run, so the server is gone before the client takes
        // its next step.
        options.onStep = [&](SyncStep step) {
            if (step == c.killAt)
                server.Kill();
        };
        const SyncResult r = sync(options);
        EXPECT_NE(r.resultCode, kSyncSuccess);
        // Either code will do: the test fixes when the server is killed, not how far it had got
        // with its answer.
        EXPECT_TRUE(r.resultCode == kSyncNoResponse || r.resultCode == kSyncInvalidServerData) << int(r.resultCode);
        EXPECT_EQ(db.Dump(), before);
        EXPECT_EQ(db.Store().ContentKey(), keyBefore);

        // The same server object starts again and the account is not added a second time, so users
        // and notebooks have to survive the kill. The sync lambda asks for the port at each call
        // and so finds the restarted server.
        server.Start();
        SyncResult next = sync();
        // The server may have made the account's first notebook before it went: the database,
        // still unbound, is asked to choose it.
        if (c.firstRun && next.resultCode == kSyncChooseNotebook) {
            next = db.Sync(server.Port(), server.CaFile(), "killed@example.org", "pw", 1, next.notebooks.at(0).uuid);
        }
        ASSERT_EQ(next.resultCode, kSyncSuccess) << next.error;
        EXPECT_EQ(db.Number("SELECT count(*) FROM vk_item WHERE bSynced=0"), 0);
        // The later run edited the document to "changed" before the kill, and that edit must still
        // be there and now be sent; a first run has only the original text.
        EXPECT_EQ(db.Store().LoadItem(item, "")->doc, c.firstRun ? "text" : "changed");
    }
}

} // namespace
} // namespace velkin::sync::testing
