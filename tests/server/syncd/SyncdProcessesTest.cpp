#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleDoc;
using velkin::sync::testing::SampleItem;
using velkin::sync::testing::Uuid;

// Several velkin-syncd processes on one PostgreSQL database, as behind a load balancer.
class SyncdProcesses : public ::testing::TestWithParam<int> {
protected:
    void StartServers(SyncdProcess::Options options = {}) {
        options.backend = Backend::Postgres;
        options.storage = database.Uri();
        for (int i = 0; i < GetParam(); ++i)
            servers.push_back(std::make_unique<SyncdProcess>(options));
        servers[0]->AddUser("ann@example.org", "ann's secret");
        for (auto& s : servers)
            s->Start();
    }
    SyncOutcome Sync(size_t server, ClientDb& db, const SyncBatch& upload = {}) {
        return RunSync(servers[server]->Port(), servers[server]->CaFile(), db, upload);
    }
    // A new database bound to `notebook`.
    static ClientDb Bound(const std::string& notebook) {
        ClientDb db{"ann@example.org", "ann's secret"};
        db.notebookAction = 1;
        db.notebookChoice = notebook;
        return db;
    }

    TestDatabase database;
    std::vector<std::unique_ptr<SyncdProcess>> servers; // ended before the database is dropped
};
INSTANTIATE_TEST_SUITE_P(Processes, SyncdProcesses, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param); });

// Clients of one notebook, spread over the processes, upload at once, round after round. Every
// run is acknowledged; every row reaches every client; no two runs that stored rows share a
// server time, and each client's times strictly increase.
TEST_P(SyncdProcesses, ClientsOfOneNotebookOnDifferentProcessesLoseNoRows) {
    StartServers();
    ClientDb first{"ann@example.org", "ann's secret"};
    ASSERT_TRUE(Sync(0, first).completed);
    const size_t clients = servers.size() * 2;
    constexpr unsigned kRounds = 6;

    struct Client {
        ClientDb db;
        std::set<std::string> items;
        std::vector<uint32_t> storedAt;
    };
    std::vector<Client> all(clients, Client{Bound(first.notebookUuid), {}, {}});
    auto work = [&](size_t c) -> std::string {
        Client& me = all[c];
        for (unsigned round = 0; round < kRounds; ++round) {
            SyncBatch upload;
            for (unsigned k = 0; k < 2; ++k) {
                ItemRecord item = SampleItem(round * 2 + k);
                item.szUuid = Uuid(static_cast<unsigned>(c * 100 + round * 2 + k), 'P');
                upload.items.push_back(item);
            }
            // Each round lands on another process than the last.
            const SyncOutcome out = Sync((c + round) % servers.size(), me.db, upload);
            if (!out.completed)
                return "client " + std::to_string(c) + " round " + std::to_string(round) + ": " +
                       (out.error.empty() ? "code " + std::to_string(out.reply.resultCode) : out.error);
            for (const auto& r : upload.items)
                me.items.insert(r.szUuid);
            for (const auto& r : out.received.items)
                me.items.insert(r.szUuid);
            me.storedAt.push_back(out.ack.serverTime);
        }
        return {};
    };
    std::vector<std::future<std::string>> running;
    for (size_t c = 0; c < clients; ++c)
        running.push_back(std::async(std::launch::async, work, c));
    for (auto& r : running)
        EXPECT_EQ(r.get(), "");

    std::multiset<uint32_t> times;
    for (size_t c = 0; c < clients; ++c) {
        for (size_t i = 1; i < all[c].storedAt.size(); ++i)
            EXPECT_LT(all[c].storedAt[i - 1], all[c].storedAt[i]) << "client " << c;
        times.insert(all[c].storedAt.begin(), all[c].storedAt.end());
    }
    EXPECT_EQ(std::set<uint32_t>(times.begin(), times.end()).size(), times.size())
        << "two runs that stored rows got one server time";

    for (size_t c = 0; c < clients; ++c) {
        const SyncOutcome out = Sync(c % servers.size(), all[c].db);
        ASSERT_TRUE(out.completed) << out.error;
        for (const auto& r : out.received.items)
            all[c].items.insert(r.szUuid);
        EXPECT_EQ(all[c].items.size(), clients * kRounds * 2) << "client " << c;
        EXPECT_EQ(all[c].items, all[0].items);
    }
    EXPECT_EQ(Sql(database.Uri(), "SELECT count(*) FROM item").at(0), std::to_string(clients * kRounds * 2))
        << "no run applied twice";
}

// A process is killed with SIGKILL while its run writes a large upload, in the middle of its
// statements. The other processes
// go on serving the notebook, and the run is stored whole or not at all.
TEST_P(SyncdProcesses, KilledProcessLeavesNothingHalfStored) {
    constexpr unsigned kRows = 2000;
    StartServers();
    ClientDb a{"ann@example.org", "ann's secret"};
    ASSERT_TRUE(Sync(0, a).completed);
    ClientDb b = Bound(a.notebookUuid);
    ASSERT_TRUE(Sync(1, b).completed);

    SqlSession watch(database.Uri());
    ScriptedClient client(servers[0]->Port(), servers[0]->CaFile());
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Login(a.Login()));
    SyncBatch big;
    for (unsigned i = 0; i < kRows; ++i) {
        ItemRecord item = SampleItem(i);
        item.szUuid = Uuid(i, 'K');
        big.items.push_back(item);
        DocRecord doc = SampleDoc(i, 300);
        doc.szUuid = item.szUuid;
        big.docs.push_back(doc);
    }
    auto upload = std::async(std::launch::async, [&] { return client.Upload(big); });
    // Killed while it writes the documents, its items written before them.
    while (!WritingInto(watch, "doc") && upload.wait_for(std::chrono::microseconds(200)) != std::future_status::ready) {
    }
    servers[0]->Kill();
    const bool acknowledged = upload.get().has_value();

    // The other process serves the notebook as soon as the dead run's connection is gone.
    SyncBatch more;
    more.items.push_back(SampleItem(1));
    more.items.back().szUuid = Uuid(1, 'M');
    const SyncOutcome after = Sync(1, b, more);
    ASSERT_TRUE(after.completed) << after.error;

    const size_t stored = std::stoul(Sql(database.Uri(), "SELECT count(*) FROM item WHERE uuid LIKE 'K%'").at(0));
    const size_t docs = std::stoul(Sql(database.Uri(), "SELECT count(*) FROM doc WHERE uuid LIKE 'K%'").at(0));
    EXPECT_TRUE(stored == 0 || stored == kRows) << "the run is stored in part: " << stored << " items";
    EXPECT_EQ(docs, stored);
    if (acknowledged) {
        EXPECT_EQ(stored, kRows) << "an acknowledged run is stored";
    }
    ClientDb fresh = Bound(a.notebookUuid);
    const SyncOutcome all = Sync(servers.size() - 1, fresh);
    ASSERT_TRUE(all.completed) << all.error;
    EXPECT_EQ(all.received.items.size(), stored + 1);
}

// Failed sign-ins count on every process alike: failures spread over the processes lock the
// account on all of them.
TEST_P(SyncdProcesses, SignInFailuresAreCountedAcrossProcesses) {
    SyncdProcess::Options options;
    options.maxLoginFailures = 3;
    StartServers(options);
    auto code = [&](size_t server, const std::string& password) {
        ClientDb db{"ann@example.org", password};
        return Sync(server, db).reply.resultCode;
    };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(code(i % servers.size(), "wrong"), 11);
    for (size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ(code(i, "ann's secret"), 12) << "process " << i;
}

// A loopback port no one listens on now.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// With reuse_port, the processes share one address: all of them listen on it, and the runs of
// clients that know only that address are served by all of them.
TEST_P(SyncdProcesses, ProcessesShareOneAddress) {
    SyncdProcess::Options options;
    options.listenPort = FreePort();
    options.reusePort = true;
    StartServers(options);
    // Each process has a test CA of its own; the client trusts them all.
    const std::string cas = servers[0]->Dir() + "/all-cas.pem";
    {
        std::ofstream out(cas);
        for (const auto& s : servers)
            out << std::ifstream(s->CaFile()).rdbuf();
    }
    ClientDb db{"ann@example.org", "ann's secret"};
    for (unsigned i = 0; i < 12 * servers.size(); ++i) {
        SyncBatch one;
        one.items.push_back(SampleItem(i));
        one.items.back().szUuid = Uuid(i, 'S');
        const SyncOutcome out = RunSync(options.listenPort, cas, db, one);
        ASSERT_TRUE(out.completed) << out.error;
    }
    for (const auto& s : servers)
        EXPECT_NE(s->Log().find("stored 1 rows"), std::string::npos) << "a process served no run";
}

} // namespace
} // namespace velkin::server::testing
