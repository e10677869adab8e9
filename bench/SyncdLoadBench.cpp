// Load test of velkin-syncd: real server processes on loopback, scripted TLS clients in this
// process speaking the protocol, bounded in count and time.
//
//   bench_syncd_load [--accounts N] [--clients N] [--runs N] [--changes N] [--seconds S]
//                    [--only sqlite|pg1|pg4]
//
// For each set-up (SQLite with one process; PostgreSQL with one and with four processes on one
// database) it makes the accounts (one password hash shared by all, written through the
// storage, since hashing 1,000 passwords would measure nothing but the hash), then:
//   warm-up   every client signs in once on every process (the slow password check and the
//             notebook's creation), not measured;
//   measured  all clients at once, each making --runs runs of --changes new items, its runs
//             spread over the processes in turn as a round-robin load balancer would;
// and reports runs per second, the median and 99th percentile run time (connect to
// acknowledgement), errors, and each process's peak resident memory. PostgreSQL is the test
// cluster (VELKIN_TEST_POSTGRES_FILE) or one this program starts.

#include "server/storage/SyncStorage.h"
#include "server/syncd/Accounts.h"
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velkin::server;
using namespace velkin::server::testing;
using namespace velkin::sync;
using velkin::sync::testing::SampleItem;
using velkin::sync::testing::Uuid;
using Clock = std::chrono::steady_clock;

struct Settings {
    unsigned accounts = 1000;
    unsigned clients = 200;
    unsigned runs = 10;
    unsigned changes = 10;  // per run: 100 changes per client by default
    unsigned seconds = 900; // per set-up, warm-up and measured together
    std::string only;
};

struct Setup {
    const char* name;
    Backend backend;
    int processes;
};

struct Outcome {
    double runsPerSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
    size_t runs = 0;
    size_t errors = 0;
    size_t unstarted = 0; // runs the time bound left out
    double warmupSeconds = 0;
    double measuredSeconds = 0;
    std::vector<size_t> peakKiB;
    std::string firstError;
};

size_t ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            size_t v = 0;
            in >> v;
            return v;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

std::string Email(unsigned i) {
    return "user" + std::to_string(i) + "@example.org";
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

Outcome RunSetup(const Settings& s, const Setup& setup) {
    Outcome o;
    SyncdProcess::Options options;
    options.backend = setup.backend;
    options.maxConnections = 1024;
    options.timeoutSeconds = 300;
    options.maxLoginFailures = 1000;
    options.storageConnections = 48;
    std::unique_ptr<TestDatabase> database;
    if (setup.backend == Backend::Postgres) {
        database = std::make_unique<TestDatabase>();
        options.storage = database->Uri();
    }
    std::vector<std::unique_ptr<SyncdProcess>> servers;
    for (int i = 0; i < setup.processes; ++i)
        servers.push_back(std::make_unique<SyncdProcess>(options));
    {
        std::string error;
        const std::string setting = setup.backend == Backend::Postgres ? database->Uri() : servers[0]->Storage();
        auto storage = OpenStorage(setting, servers[0]->Dir(), error);
        if (!storage)
            throw std::runtime_error(error);
        const std::string hash = HashPassword("load secret");
        for (unsigned a = 0; a < s.accounts; ++a)
            storage->AddAccount(Email(a), hash);
    }
    for (auto& server : servers)
        server->Start();

    const auto deadline = Clock::now() + std::chrono::seconds(s.seconds);
    // Client c signs in as every (accounts / clients)th account.
    std::vector<ClientDb> dbs;
    for (unsigned c = 0; c < s.clients; ++c)
        dbs.emplace_back(Email(c * std::max(1u, s.accounts / s.clients) % s.accounts), "load secret");

    std::mutex mutex;
    auto error = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        ++o.errors;
        if (o.firstError.empty())
            o.firstError = what;
    };
    auto runOn = [&](size_t server, ClientDb& db, const SyncBatch& upload) {
        const SyncOutcome out = RunSync(servers[server]->Port(), servers[server]->CaFile(), db, upload);
        if (!out.completed)
            error(out.error.empty() ? "result code " + std::to_string(out.reply.resultCode) : out.error);
        return out.completed;
    };

    const auto warmStart = Clock::now();
    {
        std::vector<std::thread> threads;
        for (unsigned c = 0; c < s.clients; ++c)
            threads.emplace_back([&, c] {
                for (size_t p = 0; p < servers.size() && Clock::now() < deadline; ++p)
                    if (!runOn(p, dbs[c], {}))
                        return;
            });
        for (auto& t : threads)
            t.join();
    }
    o.warmupSeconds = std::chrono::duration<double>(Clock::now() - warmStart).count();
    const size_t warmErrors = o.errors;
    if (warmErrors)
        std::cerr << setup.name << ": " << warmErrors << " warm-up runs failed: " << o.firstError << "\n";

    std::vector<double> times;
    std::atomic<bool> measuring{true};
    o.peakKiB.assign(servers.size(), 0);
    std::thread sampler([&] {
        while (measuring) {
            for (size_t p = 0; p < servers.size(); ++p)
                o.peakKiB[p] = std::max(o.peakKiB[p], ResidentKiB(servers[p]->Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::barrier together(static_cast<std::ptrdiff_t>(s.clients + 1));
    std::vector<std::thread> threads;
    std::atomic<size_t> unstarted{0};
    for (unsigned c = 0; c < s.clients; ++c)
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            together.arrive_and_wait();
            for (unsigned r = 0; r < s.runs; ++r) {
                if (Clock::now() >= deadline) {
                    unstarted += s.runs - r;
                    break;
                }
                SyncBatch upload;
                for (unsigned k = 0; k < s.changes; ++k) {
                    ItemRecord item = SampleItem(k);
                    item.szUuid = Uuid(r * s.changes + k, static_cast<char>('A' + c % 26));
                    upload.items.push_back(std::move(item));
                }
                const auto start = Clock::now();
                if (runOn((c + r) % servers.size(), dbs[c], upload))
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            std::lock_guard lock(mutex);
            times.insert(times.end(), mine.begin(), mine.end());
        });
    together.arrive_and_wait();
    const auto start = Clock::now();
    for (auto& t : threads)
        t.join();
    o.measuredSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    measuring = false;
    sampler.join();

    o.errors -= warmErrors;
    o.runs = times.size();
    o.unstarted = unstarted;
    o.runsPerSecond = static_cast<double>(times.size()) / o.measuredSeconds;
    o.medianMs = Percentile(times, 0.5);
    o.p99Ms = Percentile(times, 0.99);
    for (auto& server : servers)
        server->Stop();
    return o;
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--accounts")
            s.accounts = static_cast<unsigned>(std::stoul(value));
        else if (name == "--clients")
            s.clients = static_cast<unsigned>(std::stoul(value));
        else if (name == "--runs")
            s.runs = static_cast<unsigned>(std::stoul(value));
        else if (name == "--changes")
            s.changes = static_cast<unsigned>(std::stoul(value));
        else if (name == "--seconds")
            s.seconds = static_cast<unsigned>(std::stoul(value));
        else if (name == "--only")
            s.only = value;
        else {
            std::cerr << "unknown option " << name << "\n";
            return 2;
        }
    }
    const Setup setups[] = {
        {"sqlite", Backend::Sqlite, 1}, {"pg1", Backend::Postgres, 1}, {"pg4", Backend::Postgres, 4}};
    std::printf("%u accounts, %u clients at once, each %u runs of %u changes; %u cores\n", s.accounts, s.clients,
                s.runs, s.changes, std::thread::hardware_concurrency());
    std::printf("| set-up | processes | runs | runs/s | median ms | p99 ms | errors | not started | warm-up s | "
                "peak RSS per process (MiB) |\n|---|---|---|---|---|---|---|---|---|---|\n");
    int failed = 0;
    for (const Setup& setup : setups) {
        if (!s.only.empty() && s.only != setup.name)
            continue;
        try {
            const Outcome o = RunSetup(s, setup);
            std::string memory;
            for (size_t kib : o.peakKiB)
                memory += (memory.empty() ? "" : ", ") + std::to_string(kib / 1024);
            std::printf("| %s | %d | %zu | %.1f | %.1f | %.1f | %zu | %zu | %.1f | %s |\n",
                        setup.backend == Backend::Sqlite ? "SQLite" : "PostgreSQL", setup.processes, o.runs,
                        o.runsPerSecond, o.medianMs, o.p99Ms, o.errors, o.unstarted, o.warmupSeconds, memory.c_str());
            std::fflush(stdout);
            if (o.errors)
                std::fprintf(stderr, "%s: first error: %s\n", setup.name, o.firstError.c_str());
            failed |= o.errors != 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", setup.name, e.what());
            failed = 1;
        }
    }
    return failed;
}
