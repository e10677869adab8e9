#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleItem;

// What one client database has of the notebook's items: its own and those it received.
struct Known {
    ClientDb db;
    std::set<std::string> items;

    SyncOutcome Sync(const SyncdProcess& server, const SyncBatch& upload = {}) {
        SyncOutcome out = RunSync(server.Port(), server.CaFile(), db, upload);
        if (out.completed) {
            for (const auto& r : upload.items)
                items.insert(r.szUuid);
            for (const auto& r : out.received.items)
                items.insert(r.szUuid);
        }
        return out;
    }
};

class SyncdTwoClients : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        server.AddUser("ann@example.org", "ann's secret");
        server.Start();
        ASSERT_TRUE(a.Sync(server).completed);
        b.db.notebookAction = 1;
        b.db.notebookChoice = a.db.notebookUuid;
        ASSERT_TRUE(b.Sync(server).completed);
    }

    SyncdProcess server{GetParam()};
    Known a{ClientDb("ann@example.org", "ann's secret"), {}};
    Known b{ClientDb("ann@example.org", "ann's secret"), {}};
};

INSTANTIATE_TEST_SUITE_P(Backends, SyncdTwoClients, kBackends, BackendName);

SyncBatch Items(std::initializer_list<unsigned> numbers) {
    SyncBatch batch;
    for (unsigned n : numbers)
        batch.items.push_back(SampleItem(n));
    return batch;
}

// B signs in while A's run is going on. B must not be answered from the notebook as it was
// before A's rows were stored, or B's later server time would hide A's rows from it for good.
TEST_P(SyncdTwoClients, ARunThatOverlapsAnotherMissesNoRows) {
    ScriptedClient first(server.Port(), server.CaFile());
    ASSERT_TRUE(first.Connect());
    const auto reply = first.Login(a.db.Login());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->stage, 2);

    auto second = std::async(std::launch::async, [&] { return b.Sync(server, Items({2})); });
    // Time for B's login to reach the server while A's run holds the notebook.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "B was answered while A's run was going on";
    const auto ack = first.Upload(Items({1}));
    ASSERT_TRUE(ack);
    a.db.lastSyncTime = ack->serverTime;
    a.items.insert(SampleItem(1).szUuid);
    const SyncOutcome bRun = second.get();
    ASSERT_TRUE(bRun.completed) << bRun.error;

    ASSERT_TRUE(a.Sync(server).completed);
    ASSERT_TRUE(b.Sync(server).completed);
    const std::set<std::string> both{SampleItem(1).szUuid, SampleItem(2).szUuid};
    EXPECT_EQ(a.items, both);
    EXPECT_EQ(b.items, both);
}

TEST_P(SyncdTwoClients, InterleavedRunsLoseNoRows) {
    constexpr unsigned kRounds = 8;
    auto client = [&](Known& k, unsigned base) {
        for (unsigned round = 0; round < kRounds; ++round) {
            const unsigned n = base + round * 3;
            const SyncOutcome out = k.Sync(server, Items({n, n + 1, n + 2}));
            if (!out.completed)
                return out.error.empty() ? "code " + std::to_string(out.reply.resultCode) : out.error;
        }
        return std::string();
    };
    auto runA = std::async(std::launch::async, client, std::ref(a), 100);
    auto runB = std::async(std::launch::async, client, std::ref(b), 500);
    EXPECT_EQ(runA.get(), "");
    EXPECT_EQ(runB.get(), "");
    ASSERT_TRUE(a.Sync(server).completed);
    ASSERT_TRUE(b.Sync(server).completed);
    EXPECT_EQ(a.items.size(), 2 * kRounds * 3);
    EXPECT_EQ(a.items, b.items);
}

} // namespace
} // namespace velkin::server::testing
