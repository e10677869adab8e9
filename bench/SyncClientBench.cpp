// The sync client on this machine against a real velkin-syncd on loopback:
//
// - InitialSync: an empty database joins a notebook of 10,000 items with 2 KB notes (and
//   their tree rows) and receives all of it: the whole run, from reading the local data to the
//   commit of the local transaction.
// - NoChangeSync: a whole run (connect, TLS, login, empty upload, acknowledgement, local
//   transaction) of a database that has everything already.
// - LargeSync: `velkinctl sync` joins a notebook of 100,000 items (256-byte notes, so that
//   the notebook's one update frame stays below the client's 64 MiB frame bound) in a process
//   of its own; peak_MiB is that process's peak resident memory.

#include "sync/client/TlsClient.h"
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/ClientDatabase.h"

#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>

extern char** environ;

namespace {

using namespace velkin::server::testing;
using namespace velkin::sync;
using velkin::sync::testing::ClientDatabase;
using Clock = std::chrono::steady_clock;

std::string Uuid(unsigned i, char tag) {
    char text[32];
    std::snprintf(text, sizeof text, "%c%021u", tag, i);
    return text;
}

// A notebook's rows as its clients store them: scrambled titles, enciphered notes.
SyncBatch Notes(unsigned count, char tag, const std::string& contentKey, size_t noteBytes) {
    SyncBatch batch;
    std::string plain(noteBytes, ' ');
    for (unsigned i = 0; i < count; ++i) {
        ItemRecord item;
        item.szUuid = Uuid(i, tag);
        item.nCreateTime = 1700000000 + i;
        item.szTitle = velkin::ScrambleText("Note number " + std::to_string(i) + " about something", contentKey);
        item.szTitleSort = "Not";
        item.szTags = velkin::ScrambleText("reading,work,", contentKey);
        batch.items.push_back(std::move(item));
        // Text that deflates about as little as typed prose in a script of many letters.
        uint32_t seed = 2654435761u * (i + 1);
        for (size_t c = 0; c < noteBytes; ++c) {
            seed = seed * 1664525u + 1013904223u;
            plain[c] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \n"[seed >> 26];
        }
        DocRecord doc;
        doc.szUuid = Uuid(i, tag);
        // Stored as a client stores a note: deflated, then enciphered.
        doc.szDoc = velkin::EncipherField(plain, contentKey, true);
        doc.nDocSize = static_cast<uint32_t>(noteBytes);
        batch.docs.push_back(std::move(doc));
        TreeRecord tree;
        tree.szUuid = Uuid(i, tag);
        tree.szPreviousUuid = i ? Uuid(i - 1, tag) : "";
        batch.tree.push_back(std::move(tree));
    }
    return batch;
}

struct Notebook {
    std::unique_ptr<SyncdProcess> server;
    std::string account;
    std::string uuid;
};

// A server with an account whose notebook holds `count` items, put there by a scripted client.
Notebook MakeNotebook(unsigned count, size_t noteBytes) {
    SyncdProcess::Options o;
    o.maxFrameBytes = size_t{512} << 20;
    o.timeoutSeconds = 600;
    Notebook n{std::make_unique<SyncdProcess>(o), "bench@example.org", {}};
    n.server->Start();
    n.server->AddUser(n.account, "bench secret");
    ClientDb db(n.account, "bench secret");
    const SyncOutcome out = RunSync(n.server->Port(), n.server->CaFile(), db,
                                    [&](const ClientDb& d) { return Notes(count, 'n', d.ContentKey(), noteBytes); });
    if (!out.completed)
        throw std::runtime_error("cannot fill the notebook: " + out.error);
    n.uuid = db.notebookUuid;
    return n;
}

// The process's TLS context, made once as at start-up (loading the system's CAs takes a while).
std::shared_ptr<TlsClientContext> Tls(const Notebook& n) {
    std::string error;
    return TlsClientContext::Make(n.server->CaFile(), error);
}

SyncResult Join(ClientDatabase& db, const Notebook& n, uint8_t action,
                const std::shared_ptr<TlsClientContext>& tls = {}) {
    SyncOptions options;
    options.tls = tls;
    return db.Sync(n.server->Port(), n.server->CaFile(), n.account, "bench secret", action, action ? n.uuid : "",
                   std::move(options));
}

void InitialSync(benchmark::State& state) {
    const Notebook n = MakeNotebook(10000, 2048);
    {
        ClientDatabase warm("warm"); // the server's password check, once
        Join(warm, n, 1);
    }
    const auto tls = Tls(n);
    double bytes = 0;
    for (auto _ : state) {
        ClientDatabase db;
        const auto t0 = Clock::now();
        const SyncResult r = Join(db, n, 1, tls);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        bytes += static_cast<double>(r.bytesReceived);
        if (r.resultCode != kSyncSuccess || r.rowsApplied != 30000)
            state.SkipWithError(("run failed: " + std::to_string(r.resultCode) + " " + r.error).c_str());
    }
    state.counters["received_MiB"] = bytes / static_cast<double>(state.iterations()) / 1048576.0;
}
BENCHMARK(InitialSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void NoChangeSync(benchmark::State& state) {
    const Notebook n = MakeNotebook(10000, 2048);
    ClientDatabase db;
    if (Join(db, n, 1).resultCode != kSyncSuccess) {
        state.SkipWithError("initial sync failed");
        return;
    }
    const auto tls = Tls(n);
    // Where the time goes: reading the local changes, signing in and uploading, the rest.
    double read = 0, network = 0, rest = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now(), t1 = t0, t2 = t0;
        SyncOptions options;
        options.tls = tls;
        options.onStep = [&](SyncStep step) { (step == SyncStep::LocalDataRead ? t1 : t2) = Clock::now(); };
        const SyncResult r =
            db.Sync(n.server->Port(), n.server->CaFile(), n.account, "bench secret", 0, {}, std::move(options));
        const Clock::time_point t3 = Clock::now();
        read += std::chrono::duration<double, std::milli>(t1 - t0).count();
        network += std::chrono::duration<double, std::milli>(t2 - t1).count();
        rest += std::chrono::duration<double, std::milli>(t3 - t2).count();
        if (r.resultCode != kSyncSuccess || r.rowsApplied || r.rowsAcknowledged)
            state.SkipWithError("the run changed something or failed");
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["read_ms"] = read / runs;
    state.counters["login_upload_ms"] = network / runs;
    state.counters["ack_ms"] = rest / runs;
}
BENCHMARK(NoChangeSync)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

int RunVelkinctl(const std::vector<std::string>& args, const std::vector<std::string>& env, rusage& usage) {
    std::vector<char*> argv, envp;
    std::string program = VELKINCTL_PATH;
    argv.push_back(program.data());
    std::vector<std::string> a = args, e = env;
    for (auto& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LargeSync(benchmark::State& state) {
    const Notebook n = MakeNotebook(100000, 256);
    for (auto _ : state) {
        velkin::TempDir dir;
        const std::string file = dir.File("large.velkin");
        rusage usage{};
        const std::vector<std::string> env{"VELKIN_PASSWORD=bench", "VELKIN_SYNC_PASSWORD=bench secret",
                                           "HOME=" + dir.path().string()};
        RunVelkinctl({"create", file}, env, usage);
        const auto t0 = Clock::now();
        const int rc =
            RunVelkinctl({"sync", file, "--host", "localhost", "--port", std::to_string(n.server->Port()), "--account",
                          n.account, "--ca", n.server->CaFile(), "--notebook-action", "1", "--notebook-choice", n.uuid},
                         env, usage);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (rc != 0)
            state.SkipWithError("velkinctl sync failed");
        state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
}
BENCHMARK(LargeSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
