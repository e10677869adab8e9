// velkin-syncd on PostgreSQL while the database server goes away under it: the backends of its
// pooled connections ended by an administrator or killed, the server restarted, or stopped
// and started again. Clients sync all the while. A run caught by the cut may fail, with an
// error, but none hangs, every run after the cut succeeds, the pool replaces its broken
// connections, the server keeps serving, and every row a client saw acknowledged reaches
// another client. Each test has a PostgreSQL server of its own: the shared one serves other
// tests at the same time.

#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/server/TestPostgres.h"
#include "tests/support/sync/SampleRecords.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleItem;
using velkin::sync::testing::Uuid;
using Clock = std::chrono::steady_clock;

constexpr const char* kAccount = "ann@example.org";
constexpr const char* kPassword = "ann's secret";
constexpr const char* kDatabase = "velkin_outage";
constexpr unsigned kStorageConnections = 4;
// Far more than a run takes under the sanitizers, far less than the server's own time-outs: a
// run that takes longer hung on a connection.
constexpr auto kSaneRun = std::chrono::seconds(15);
constexpr auto kPatience = std::chrono::seconds(90);

enum class Cut {
    Terminate, // pg_terminate_backend on every backend of the server's connections
    Kill,      // SIGKILL to one of them: PostgreSQL ends every session and recovers
    Restart,   // pg_ctl restart
    DownUp,    // stopped until runs have failed, then started again
};

struct CutCase {
    const char* name;
    Cut cut;
};

std::string CaseName(const ::testing::TestParamInfo<CutCase>& info) {
    return info.param.name;
}

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

struct Attempt {
    Clock::time_point start, end;
    bool completed = false;
    std::string error;
};

// A client that syncs again and again, each run with a few new items and every item of a run
// that was not acknowledged, as a client keeps its rows unsynchronised until then.
struct Writer {
    Writer(char tag_) : tag(tag_), db(kAccount, kPassword) {}

    char tag;
    ClientDb db;
    unsigned next = 0;
    std::vector<ItemRecord> waiting;
    std::set<std::string> acknowledged;
    std::vector<Attempt> attempts;

    // True when the run was acknowledged.
    bool SyncOnce(const SyncdProcess& server, std::mutex& mutex) {
        SyncBatch batch;
        {
            std::lock_guard lock(mutex);
            batch.items = waiting;
        }
        for (int i = 0; i < 5; ++i) {
            ItemRecord item = SampleItem(next);
            item.szUuid = Uuid(next++, tag);
            batch.items.push_back(item);
        }
        Attempt a;
        a.start = Clock::now();
        const SyncOutcome out = RunSync(server.Port(), server.CaFile(), db, batch);
        a.end = Clock::now();
        a.completed = out.completed;
        a.error = out.completed ? "" : out.error.empty() ? "code " + std::to_string(out.reply.resultCode) : out.error;
        std::lock_guard lock(mutex);
        if (a.completed) {
            for (const ItemRecord& r : batch.items)
                acknowledged.insert(r.szUuid);
            waiting.clear();
        } else {
            waiting = batch.items;
        }
        attempts.push_back(a);
        return a.completed;
    }
};

class SyncdPostgresOutage : public ::testing::TestWithParam<CutCase> {
protected:
    SyncdPostgresOutage()
        : storage(MakeDatabase()), server(SyncdProcess::Options{.backend = Backend::Postgres,
                                                                .storage = storage,
                                                                .timeoutSeconds = 20,
                                                                .storageConnections = kStorageConnections}) {}

    void SetUp() override {
        server.AddUser(kAccount, kPassword);
        server.Start();
        ClientDb first(kAccount, kPassword);
        const SyncOutcome bound = RunSync(server.Port(), server.CaFile(), first);
        ASSERT_TRUE(bound.completed) << bound.error;
        notebook = first.notebookUuid;
        for (Writer* w : {&a, &b}) {
            w->db.notebookAction = 1;
            w->db.notebookChoice = notebook;
            const SyncOutcome joined = RunSync(server.Port(), server.CaFile(), w->db);
            ASSERT_TRUE(joined.completed) << joined.error;
        }
    }

    void TearDown() override { StopWriters(); }

    std::string MakeDatabase() {
        Sql(cluster.Uri() + "postgres", std::string("CREATE DATABASE ") + kDatabase);
        return cluster.Uri() + kDatabase;
    }

    // The processes serving velkin-syncd's connections, as a new superuser session sees them;
    // empty while PostgreSQL takes no connections.
    std::optional<std::set<std::string>> Backends() {
        try {
            const auto pids = Sql(cluster.Uri() + "postgres",
                                  std::string("SELECT pid FROM pg_stat_activity WHERE datname='") + kDatabase + "'");
            return std::set<std::string>(pids.begin(), pids.end());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Waits until `done` holds, checking it again whenever a writer finishes a run and now and
    // then besides (for what PostgreSQL does); false after kPatience.
    bool WaitFor(const std::function<bool()>& done) {
        const auto until = Clock::now() + kPatience;
        std::unique_lock lock(mutex);
        while (!done()) {
            if (Clock::now() > until)
                return false;
            lock.unlock();
            {
                std::unique_lock wait(signalMutex);
                signal.wait_for(wait, std::chrono::milliseconds(100));
            }
            lock.lock();
        }
        return true;
    }

    void StartWriters() {
        stop = false;
        for (Writer* w : {&a, &b})
            threads.emplace_back([this, w] {
                while (!stop) {
                    const bool acknowledged = w->SyncOnce(server, mutex);
                    signal.notify_all();
                    // Like a client, it does not try again at once after a failure.
                    if (!acknowledged) {
                        std::unique_lock wait(signalMutex);
                        signal.wait_for(wait, std::chrono::milliseconds(50), [&] { return stop.load(); });
                    }
                }
            });
    }

    void StopWriters() {
        stop = true;
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }

    // The runs of `w` that began after `since`, completed or all of them.
    size_t RunsSince(const Writer& w, Clock::time_point since, bool completedOnly) const {
        return static_cast<size_t>(std::count_if(w.attempts.begin(), w.attempts.end(), [&](const Attempt& x) {
            return x.start > since && (x.completed || !completedOnly);
        }));
    }

    // Does the cut; returns when PostgreSQL takes connections again.
    void CutOff(Cut cut, bool whileRunning) {
        const auto before = Backends();
        ASSERT_TRUE(before && !before->empty()) << "velkin-syncd holds no connection to cut";
        switch (cut) {
        case Cut::Terminate:
            for (const std::string& pid : *before)
                Sql(cluster.Uri() + "postgres", "SELECT pg_terminate_backend(" + pid + ")");
            break;
        case Cut::Kill:
            ASSERT_EQ(::kill(std::stoi(*before->begin()), SIGKILL), 0);
            break;
        case Cut::Restart:
            cluster.Restart();
            break;
        case Cut::DownUp: {
            cluster.Down();
            if (whileRunning) {
                // Runs go on failing while the database is away; none waits for it.
                outageFrom = Clock::now();
                ASSERT_TRUE(WaitFor([&] {
                    return RunsSince(a, *outageFrom, false) >= 2 && RunsSince(b, *outageFrom, false) >= 2;
                })) << "the runs stopped while PostgreSQL was down";
                outageTo = Clock::now();
            }
            cluster.Up();
            break;
        }
        }
        // Until every process of the cut connections is gone and PostgreSQL answers again.
        ASSERT_TRUE(WaitFor([&] {
            const auto now = Backends();
            return now && std::none_of(before->begin(), before->end(),
                                       [&](const std::string& pid) { return now->count(pid) > 0; });
        })) << "the cut connections' processes are still there";
    }

    TestCluster cluster;
    std::string storage;
    SyncdProcess server;
    std::string notebook;
    // While PostgreSQL was down and runs went on.
    std::optional<Clock::time_point> outageFrom, outageTo;
    Writer a{'a'}, b{'b'};
    std::mutex mutex; // guards the writers' records
    std::mutex signalMutex;
    std::condition_variable signal;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

TEST_P(SyncdPostgresOutage, RunsAfterTheCutSucceedAndNoAcknowledgedRowIsLost) {
    const Cut cut = GetParam().cut;
    StartWriters();
    const auto began = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return RunsSince(a, began, true) >= 3 && RunsSince(b, began, true) >= 3; }))
        << "the runs do not complete before the cut";

    // While both clients sync.
    const auto cutStart = Clock::now();
    CutOff(cut, true);
    if (HasFatalFailure())
        return;
    const auto cutEnd = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return RunsSince(a, cutEnd, true) >= 3 && RunsSince(b, cutEnd, true) >= 3; }))
        << "runs after the cut do not complete";
    StopWriters();

    // While nothing runs: every pooled connection is idle and broken, and the next runs must
    // not be given one.
    CutOff(cut, false);
    if (HasFatalFailure())
        return;
    const auto quietCutEnd = Clock::now();
    StartWriters();
    EXPECT_TRUE(WaitFor([&] { return RunsSince(a, quietCutEnd, false) >= 2 && RunsSince(b, quietCutEnd, false) >= 2; }))
        << "runs after the cut do not end";
    StopWriters();

    size_t failed = 0;
    for (const Writer* w : {&a, &b})
        for (const Attempt& x : w->attempts) {
            EXPECT_LT(x.end - x.start, kSaneRun) << "writer " << w->tag << ": a run took "
                                                 << std::chrono::duration<double>(x.end - x.start).count() << " s";
            // Nothing can be stored while PostgreSQL is down: a run acknowledged then would be a
            // write reported that never happened.
            if (outageFrom && x.start > *outageFrom && x.end < *outageTo)
                EXPECT_FALSE(x.completed)
                    << "writer " << w->tag << ": a run was acknowledged while PostgreSQL was down";
            if (x.completed)
                continue;
            ++failed;
            EXPECT_FALSE(x.error.empty());
            // Only a run the first cut caught may fail; every run after it, and every run after
            // the cut while nothing ran, must succeed.
            EXPECT_TRUE(x.start < cutEnd && x.end > cutStart)
                << "writer " << w->tag << ": a run the cut did not catch failed: " << x.error;
        }
    if (failed > 0)
        EXPECT_NE(server.Log().find("nothing more stored"), std::string::npos)
            << "runs failed, and the server did not say why:\n"
            << server.Log();

    // The pool let the broken connections go and opened new ones, no more than it may.
    const auto now = Backends();
    ASSERT_TRUE(now);
    EXPECT_LE(now->size(), kStorageConnections);

    // Every acknowledged row reaches a client that has nothing yet.
    ClientDb reader(kAccount, kPassword);
    reader.notebookAction = 1;
    reader.notebookChoice = notebook;
    const SyncOutcome everything = RunSync(server.Port(), server.CaFile(), reader);
    ASSERT_TRUE(everything.completed) << everything.error;
    std::set<std::string> received;
    for (const ItemRecord& r : everything.received.items)
        received.insert(r.szUuid);
    for (const Writer* w : {&a, &b}) {
        EXPECT_GE(w->acknowledged.size(), 20u) << "writer " << w->tag;
        for (const std::string& uuid : w->acknowledged)
            EXPECT_TRUE(received.count(uuid)) << "writer " << w->tag << ": acknowledged item " << uuid << " is lost";
    }

    // Still serving, and it ends cleanly when told to.
    const int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Cuts, SyncdPostgresOutage,
                         ::testing::Values(CutCase{"TerminatedBackends", Cut::Terminate},
                                           CutCase{"KilledBackend", Cut::Kill}, CutCase{"Restart", Cut::Restart},
                                           CutCase{"StoppedThenStarted", Cut::DownUp}),
                         CaseName);

} // namespace
} // namespace velkin::server::testing
