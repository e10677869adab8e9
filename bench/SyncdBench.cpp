// velkin-syncd on this machine, a real server process on loopback driven by scripted TLS
// clients in this process:
//
// - InitialUpload: a new notebook receives 10,000 items with 2 KB notes (and their tree
//   rows) in one upload; the time from sending the upload to the acknowledgement.
// - NoChangeSync: a whole run (connect, TLS, login, stage 2, empty upload, acknowledgement) on
//   a notebook of 10,000 items the client already has. server_ms is the server's own work in
//   the run as its log reports it (not the time spent waiting for the client); the slow
//   password hash runs at the first sign-in only (cold_password_ms), later sign-ins are
//   checked against the server's credential cache.
// - Concurrent: 100 clients, each on a notebook of its own (or all on one), sign in together
//   and then each upload 100 changes; errors must be 0. changes_per_s is the throughput over
//   the whole runs, conn_KiB the server's resident memory per open connection with all 100
//   signed in, peak_conn_KiB the same at the peak of the uploads.

#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include "store/fields/ScrambleText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace {

using namespace velkin::server::testing;
using namespace velkin::sync;
using velkin::sync::testing::Uuid;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Rows as a client stores them: scrambled titles and addresses, a 2 KB note.
SyncBatch Notes(unsigned count, char tag, const std::string& contentKey, size_t noteBytes = 2048) {
    SyncBatch batch;
    for (unsigned i = 0; i < count; ++i) {
        ItemRecord item;
        item.szUuid = Uuid(i, tag);
        item.nCreateTime = 1700000000 + i;
        item.szTitle = velkin::ScrambleText("Note number " + std::to_string(i) + " about something", contentKey);
        item.szTitleSort = "Not";
        item.szUrl = velkin::ScrambleText("https://www.example.org/articles/" + std::to_string(i), contentKey);
        item.szUrlSort = "htt";
        item.szTags = velkin::ScrambleText("reading,work,", contentKey);
        batch.items.push_back(std::move(item));
        DocRecord doc;
        doc.szUuid = Uuid(i, tag);
        doc.szDoc.resize(noteBytes);
        for (size_t c = 0; c < noteBytes; ++c)
            doc.szDoc[c] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(c * 7 + i) % 64];
        doc.nDocSize = static_cast<uint32_t>(noteBytes);
        batch.docs.push_back(std::move(doc));
        TreeRecord tree;
        tree.szUuid = Uuid(i, tag);
        tree.szPreviousUuid = i ? Uuid(i - 1, tag) : "";
        batch.tree.push_back(std::move(tree));
    }
    return batch;
}

SyncdProcess::Options BenchOptions() {
    SyncdProcess::Options o;
    o.maxConnections = 256;
    o.maxFrameBytes = size_t{256} << 20;
    o.timeoutSeconds = 120;
    return o;
}

// The server's run summaries: "…; X ms of work, Y ms of it the password check".
std::vector<std::pair<double, double>> Summaries(const SyncdProcess& server) {
    static const std::regex line("; ([0-9.]+) ms of work, ([0-9.]+) ms of it the password check");
    const std::string log = server.Log();
    std::vector<std::pair<double, double>> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return out;
}

// The summary of the run after the first `before` ones; the server writes it just after its
// acknowledgement went out, so it may take a moment to appear.
std::pair<double, double> SummaryAfter(const SyncdProcess& server, size_t before) {
    for (int i = 0; i < 5000; ++i) {
        const auto all = Summaries(server);
        if (all.size() > before)
            return all[before];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {-1, -1};
}

size_t ResidentKiB(pid_t pid, const char* field = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    size_t value = 0;
    while (in >> key) {
        if (key == field) {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

ClientDb Account() {
    return ClientDb("bench@example.org", "bench secret");
}

// One server for the single-client benchmarks, stopped when the program ends.
SyncdProcess& Server() {
    static const std::unique_ptr<SyncdProcess> server = [] {
        auto s = std::make_unique<SyncdProcess>(BenchOptions());
        s->AddUser("bench@example.org", "bench secret");
        s->Start();
        return s;
    }();
    return *server;
}

void BM_InitialUpload(benchmark::State& state) {
    SyncdProcess& server = Server();
    const unsigned items = static_cast<unsigned>(state.range(0));
    double serverMs = 0;
    int round = 0;
    for (auto _ : state) {
        ClientDb db = Account();
        db.notebookAction = 2;
        db.notebookChoice = "upload " + std::to_string(++round);
        ScriptedClient client(server.Port(), server.CaFile());
        if (!client.Connect()) {
            state.SkipWithError("no connection");
            break;
        }
        const auto reply = client.Login(db.Login());
        if (!reply || reply->resultCode != 100) {
            state.SkipWithError("login refused");
            break;
        }
        db.keyFromServer = reply->serverKey;
        const SyncBatch batch = Notes(items, 'U', db.ContentKey());
        const size_t before = Summaries(server).size();
        const auto start = Clock::now();
        const auto ack = client.Upload(batch);
        const auto end = Clock::now();
        if (!ack || ack->items.size() != items || ack->docs.size() != items) {
            state.SkipWithError("not every row acknowledged");
            break;
        }
        state.SetIterationTime(Seconds(end - start));
        serverMs += SummaryAfter(server, before).first;
    }
    state.counters["server_ms"] = serverMs / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["rows"] = 3.0 * items;
}
BENCHMARK(BM_InitialUpload)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NoChangeSync(benchmark::State& state) {
    SyncdProcess& server = Server();
    ClientDb db = Account();
    db.notebookAction = 2;
    db.notebookChoice = "no change";
    const size_t beforeSetUp = Summaries(server).size();
    if (!RunSync(server.Port(), server.CaFile(), db, [](const ClientDb& d) {
             return Notes(10000, 'N', d.ContentKey());
         }).completed) {
        state.SkipWithError("no notebook of 10,000 items");
        return;
    }
    // The set-up run's summary comes after its acknowledgement: wait for it, or it would be
    // taken for the first measured run's.
    SummaryAfter(server, beforeSetUp);
    double serverMs = 0;
    for (auto _ : state) {
        const size_t before = Summaries(server).size();
        const auto start = Clock::now();
        const SyncOutcome out = RunSync(server.Port(), server.CaFile(), db);
        const auto end = Clock::now();
        if (!out.completed || out.reply.stage != 2) {
            state.SkipWithError("the run did not end as a run without changes");
            break;
        }
        state.SetIterationTime(Seconds(end - start));
        serverMs += SummaryAfter(server, before).first;
    }
    state.counters["server_ms"] = serverMs / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_NoChangeSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The password hash a first sign-in costs, on a server that has not seen the account.
void BM_ColdSignIn(benchmark::State& state) {
    double passwordMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SyncdProcess server(BenchOptions());
        server.AddUser("cold@example.org", "cold secret");
        server.Start();
        state.ResumeTiming();
        ClientDb db("cold@example.org", "cold secret");
        const auto start = Clock::now();
        const SyncOutcome out = RunSync(server.Port(), server.CaFile(), db);
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (!out.completed) {
            state.SkipWithError("sign-in failed");
            break;
        }
        passwordMs += SummaryAfter(server, 0).second;
    }
    state.counters["password_ms"] = passwordMs / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ColdSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Concurrent(benchmark::State& state) {
    const size_t clients = static_cast<size_t>(state.range(0));
    const unsigned changes = static_cast<unsigned>(state.range(1));
    const bool shared = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        SyncdProcess server(BenchOptions());
        server.AddUser("bench@example.org", "bench secret");
        server.Start();
        std::vector<ClientDb> dbs(clients, Account());
        for (size_t c = 0; c < clients; ++c) {
            dbs[c].notebookAction = shared && c > 0 ? 1 : 2;
            dbs[c].notebookChoice = shared && c > 0 ? dbs[0].notebookUuid : "client " + std::to_string(c);
            if (!RunSync(server.Port(), server.CaFile(), dbs[c]).completed) {
                state.SkipWithError("set-up run failed");
                return;
            }
        }
        const size_t baseline = ResidentKiB(server.Pid());
        std::atomic<size_t> errors{0};
        std::atomic<size_t> signedIn{0};
        std::atomic<size_t> peak{0};
        std::atomic<bool> done{false};
        std::barrier together(static_cast<std::ptrdiff_t>(clients + 1));
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), ResidentKiB(server.Pid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::vector<std::thread> threads;
        state.ResumeTiming();
        const auto start = Clock::now();
        for (size_t c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                ScriptedClient client(server.Port(), server.CaFile());
                // Clients of one notebook cannot all be in a run at once: they wait their turn.
                const bool connected = client.Connect();
                std::optional<LoginReply> reply;
                if (!shared && connected)
                    reply = client.Login(dbs[c].Login());
                signedIn += reply ? 1 : 0;
                together.arrive_and_wait();
                if (shared && connected)
                    reply = client.Login(dbs[c].Login());
                if (reply && reply->stage == 3 && !client.ReceiveUpdate())
                    reply.reset();
                const auto ack =
                    reply ? client.Upload(Notes(changes, static_cast<char>('a' + c % 26), dbs[c].ContentKey(), 256))
                          : std::nullopt;
                if (!ack || ack->items.size() != changes)
                    ++errors;
            });
        }
        together.arrive_and_wait();
        const size_t allSignedIn = ResidentKiB(server.Pid());
        for (auto& t : threads)
            t.join();
        const auto end = Clock::now();
        state.PauseTiming();
        done = true;
        sampler.join();
        state.counters["errors"] = static_cast<double>(errors);
        state.counters["changes_per_s"] = static_cast<double>(clients * changes) / Seconds(end - start);
        if (!shared) {
            state.counters["conn_KiB"] =
                static_cast<double>(allSignedIn - std::min(allSignedIn, baseline)) / static_cast<double>(clients);
            state.counters["signed_in"] = static_cast<double>(signedIn);
        }
        state.counters["peak_conn_KiB"] =
            static_cast<double>(peak - std::min(peak.load(), baseline)) / static_cast<double>(clients);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Concurrent)
    ->Args({100, 100, 0})
    ->Args({100, 100, 1})
    ->ArgNames({"clients", "changes", "one_notebook"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
