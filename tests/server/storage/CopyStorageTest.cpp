#include "server/storage/SyncStorage.h"
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleDoc;
using velkin::sync::testing::SampleItem;
using velkin::sync::testing::SampleTag;
using velkin::sync::testing::SampleTree;
using velkin::sync::testing::Uuid;

// Everything a storage holds, read through its backend.
struct Contents {
    std::vector<StoredAccount> accounts;
    std::vector<StoredNotebook> notebooks;
    std::vector<StoredRows> rows; // by notebook
    bool operator==(const Contents&) const = default;
};

Contents Read(const std::string& setting) {
    std::string error;
    auto storage = OpenStorage(setting, "/", error);
    if (!storage)
        throw std::runtime_error(error);
    Contents c{storage->AllAccounts(), storage->AllNotebooks(), {}};
    for (const StoredNotebook& n : c.notebooks)
        c.rows.push_back(storage->NotebookRows(n.uuid));
    return c;
}

// Rows of every kind, with text that is not UTF-8 and text beyond the 8-bit length fields.
SyncBatch Rows(unsigned from, unsigned count) {
    SyncBatch batch;
    for (unsigned i = from; i < from + count; ++i) {
        ItemRecord item = SampleItem(i);
        item.szTitle = "\xff\xfe title \xe4\xb8\xad " + std::string(300, 't');
        batch.items.push_back(item);
        DocRecord doc = SampleDoc(i, 2000);
        doc.szPassword = "\x80\x81";
        batch.docs.push_back(doc);
        batch.tree.push_back(SampleTree(i));
        batch.tags.push_back(SampleTag(i));
    }
    return batch;
}

// A SQLite server's accounts, notebooks, rows and tombstones are copied to PostgreSQL and
// back: each copy holds what the original held, row by row, and a server on the copy serves
// the notebooks to their clients as the original did.
TEST(CopyStorage, SqliteToPostgresqlAndBack) {
    SyncdProcess original(Backend::Sqlite);
    original.AddUser("ann@example.org", "ann's secret");
    original.AddUser("bob@example.org", "bob's secret");
    original.AddUser("carl@example.org", "carl's secret"); // no notebook
    original.Start();
    ClientDb ann{"ann@example.org", "ann's secret"};
    ASSERT_TRUE(RunSync(original.Port(), original.CaFile(), ann, Rows(0, 20)).completed);
    SyncBatch deletions = Rows(20, 5);
    deletions.deletedItems = {Uuid(3), Uuid(4), Uuid(900)};
    deletions.deletedTags = {SampleTag(5).szUuid};
    ASSERT_TRUE(RunSync(original.Port(), original.CaFile(), ann, deletions).completed);
    ClientDb annTravel{"ann@example.org", "ann's secret"};
    annTravel.notebookAction = 2;
    annTravel.notebookChoice = "Travel \xe6\x97\x85";
    ASSERT_TRUE(RunSync(original.Port(), original.CaFile(), annTravel, Rows(100, 3)).completed);
    ClientDb bob{"bob@example.org", "bob's secret"};
    ASSERT_TRUE(RunSync(original.Port(), original.CaFile(), bob, Rows(200, 4)).completed);
    ASSERT_EQ(original.Stop(), 0);
    const std::string source = "sqlite:" + original.Dir() + "/sync.db";
    const Contents before = Read(source);
    ASSERT_EQ(before.accounts.size(), 3u);
    ASSERT_EQ(before.notebooks.size(), 3u);

    TestDatabase database;
    const auto there = original.Command({"copy-storage", "--to", database.Uri()}, nullptr);
    ASSERT_EQ(there.exitCode, 0) << there.err;
    EXPECT_NE(there.out.find("3 accounts, 3 notebooks"), std::string::npos) << there.out;
    const Contents copied = Read(database.Uri());
    EXPECT_EQ(copied, before);
    const auto& tombstones = copied.rows[std::find_if(copied.notebooks.begin(), copied.notebooks.end(),
                                                      [&](const auto& n) { return n.uuid == ann.notebookUuid; }) -
                                         copied.notebooks.begin()];
    EXPECT_EQ(std::count_if(tombstones.items.begin(), tombstones.items.end(), [](const auto& r) { return r.deleted; }),
              3);

    // A second copy into a storage that holds accounts is refused and changes nothing.
    const auto again = original.Command({"copy-storage", "--to", database.Uri()}, nullptr);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("holds accounts already"), std::string::npos) << again.err;
    EXPECT_EQ(Read(database.Uri()), before);

    // A server on the copy: a new client of Ann's first notebook receives what it held.
    SyncdProcess::Options options;
    options.backend = Backend::Postgres;
    options.storage = database.Uri();
    SyncdProcess moved(options);
    moved.Start();
    ClientDb fresh{"ann@example.org", "ann's secret"};
    fresh.notebookAction = 1;
    fresh.notebookChoice = ann.notebookUuid;
    const SyncOutcome served = RunSync(moved.Port(), moved.CaFile(), fresh);
    ASSERT_TRUE(served.completed) << served.error;
    EXPECT_EQ(fresh.keyFromServer, ann.keyFromServer);
    EXPECT_EQ(served.received.items.size(), 23u);
    EXPECT_EQ(served.received.deletedItems.size(), 3u);
    EXPECT_EQ(served.received.deletedTags.size(), 1u);
    EXPECT_EQ(fresh.lastSyncTime, ann.lastSyncTime);
    ASSERT_EQ(moved.Stop(), 0);

    const std::string back = "sqlite:" + moved.Dir() + "/back.db";
    const auto home = moved.Command({"copy-storage", "--to", back}, nullptr);
    ASSERT_EQ(home.exitCode, 0) << home.err;
    EXPECT_EQ(Read(back), before);
}

} // namespace
} // namespace velkin::server::testing
