#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleDoc;
using velkin::sync::testing::SampleItem;
using velkin::sync::testing::Uuid;

// A run of `count` items with their documents, identified by `tag`.
SyncBatch RunOf(char tag, unsigned count) {
    SyncBatch batch;
    for (unsigned i = 0; i < count; ++i) {
        ItemRecord item = SampleItem(i);
        item.szUuid = Uuid(i, tag);
        batch.items.push_back(item);
        DocRecord doc = SampleDoc(i, 500);
        doc.szUuid = item.szUuid;
        batch.docs.push_back(doc);
    }
    return batch;
}

// How many items of each run the notebook holds, as a client that has nothing sees it.
std::map<char, size_t> StoredItemsByRun(const SyncdProcess& server, ClientDb db) {
    db.lastSyncTime = 0;
    const SyncOutcome out = RunSync(server.Port(), server.CaFile(), db);
    EXPECT_TRUE(out.completed) << out.error;
    std::map<char, size_t> runs;
    for (const ItemRecord& item : out.received.items)
        ++runs[item.szUuid[0]];
    for (const DocRecord& doc : out.received.docs)
        EXPECT_TRUE(doc.szDoc.size() == 500) << "documents come whole";
    return runs;
}

size_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(size);
}

// The server is killed with SIGKILL at points all through an upload: before the frame is
// whole, while it is read, while the run is written to the storage file, and after the
// acknowledgement. A run the client saw acknowledged is there after the restart, and no run
// is there in part.
class SyncdCrash : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, SyncdCrash, kBackends, BackendName);

TEST_P(SyncdCrash, KillDuringUploadLosesNoAcknowledgedRowAndStoresNoHalfRun) {
    constexpr unsigned kRows = 1000;
    SyncdProcess server(GetParam());
    server.AddUser("ann@example.org", "ann's secret");
    server.Start();
    ClientDb db{"ann@example.org", "ann's secret"};
    ASSERT_TRUE(RunSync(server.Port(), server.CaFile(), db).completed);
    std::map<char, bool> acknowledged;

    // Killed while the upload frame is still arriving.
    {
        ScriptedClient client(server.Port(), server.CaFile());
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(client.Login(db.Login()));
        FrameStream upload;
        BuildBatchFrame(upload, RunOf('b', kRows), kMessageUpload);
        ASSERT_TRUE(client.SendBytes(std::string_view(upload.Bytes()).substr(0, upload.Size() / 2)));
        server.Kill();
        acknowledged['b'] = false;
    }

    // Killed once the whole frame was sent: at fractions of the time a run takes from upload
    // to acknowledgement (measured on the first run, which is let through), as soon as the
    // storage's write-ahead log grows, and after the acknowledgement.
    enum Kill { kAfterAck, kAtFraction, kWhenWritten };
    struct Round {
        Kill kill;
        double fraction;
    };
    const Round rounds[] = {{kAfterAck, 0},      {kAtFraction, 0.5}, {kAtFraction, 0.7}, {kAtFraction, 0.85},
                            {kAtFraction, 0.95}, {kAtFraction, 1.0}, {kWhenWritten, 0},  {kAfterAck, 0}};
    // The run is writing: SQLite's write-ahead log grows; PostgreSQL's server process runs the
    // statements that write the documents, after those of the items.
    const std::string wal = server.Dir() + "/sync.db-wal";
    std::unique_ptr<SqlSession> database;
    if (GetParam() == Backend::Postgres)
        database = std::make_unique<SqlSession>(server.Storage());
    size_t walBefore = 0;
    const auto written = [&] { return database ? WritingInto(*database, "doc") : FileSize(wal) > walBefore; };
    std::chrono::steady_clock::duration runTime{};
    char tag = 'c';
    for (const Round& round : rounds) {
        server.Start();
        ScriptedClient client(server.Port(), server.CaFile());
        ASSERT_TRUE(client.Connect());
        const auto reply = client.Login(db.Login());
        ASSERT_TRUE(reply) << client.Error();
        if (reply->stage == 3) { // an earlier run was stored before its acknowledgement went out
            ASSERT_TRUE(client.ReceiveUpdate()) << client.Error();
        }
        walBefore = FileSize(wal);
        const auto start = std::chrono::steady_clock::now();
        auto ack = std::async(std::launch::async, [&client, tag] { return client.Upload(RunOf(tag, kRows)); });
        if (round.kill == kAfterAck) {
            ack.wait();
            if (runTime == std::chrono::steady_clock::duration{})
                runTime = std::chrono::steady_clock::now() - start;
        } else if (round.kill == kAtFraction) {
            ack.wait_for(std::chrono::duration_cast<std::chrono::microseconds>(runTime * round.fraction));
        } else {
            while (!written() && ack.wait_for(std::chrono::microseconds(200)) != std::future_status::ready) {
            }
        }
        server.Kill();
        const auto got = ack.get();
        acknowledged[tag] = got.has_value();
        if (got) {
            EXPECT_EQ(got->items.size(), kRows);
        }
        ++tag;
    }
    EXPECT_TRUE(acknowledged['c'] && acknowledged[tag - 1]);

    server.Start();
    const auto stored = StoredItemsByRun(server, db);
    for (const auto& [run, acked] : acknowledged) {
        const size_t count = stored.count(run) ? stored.at(run) : 0;
        if (acked) {
            EXPECT_EQ(count, kRows) << "acknowledged run " << run;
        } else {
            EXPECT_TRUE(count == 0 || count == kRows) << "run " << run << " stored in part: " << count;
        }
    }
    EXPECT_EQ(stored.count('b'), 0u) << "an upload cut short stores nothing";
}

} // namespace
} // namespace velkin::server::testing
