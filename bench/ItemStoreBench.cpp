// The item store on a database of 100,000 items (VELKIN_BENCH_ITEMS to change), once never
// synchronised ("unbound": texts kept plain inside the enciphered pages) and once bound to a
// server key ("bound": titles scrambled, contents deflated and enciphered).
//
// Views: FillView against plain SQLite running the same statements on an unencrypted copy
// and reading the same columns, both in every iteration; x_plain is FillView's time over the
// plain run's. Single items: LoadItem and AddLinkItem. Bulk: SaveTree of 1,000 moved rows,
// ExportCsv and ImportDatabase of the whole file. peak_MiB is the peak resident memory the
// timed loop added (see PeakMemory). Run with --benchmark_repetitions=3 and read medians: the
// machine is shared.

#include "bench/ItemStoreBenchSupport.h"
#include "store/records/ItemListBuffer.h"
#include "store/records/TreeSaveBuffer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using namespace velkin;
using namespace velkin::bench;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void FillViewBench(benchmark::State& state, DataView view, bool bound) {
    BigFixture& big = Big(bound);
    const FilterSettings search = SearchFilter(big.facts.searchWord);
    const FilterSettings* filter = view == DataView::List ? &search : nullptr;
    const auto statements = ViewStatements(view, filter, big.store.ContentKey());
    double storeSeconds = 0, plainSeconds = 0;
    size_t rows = 0;
    PeakMemory peak;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const size_t plainRows = RunPlain(big.plainPath, statements);
        const auto t1 = Clock::now();
        const auto block = big.store.FillView(kViewItems, view, filter);
        const auto t2 = Clock::now();
        rows = block ? BlockRows(*block) : 0;
        if (!block || rows != plainRows) {
            state.SkipWithError("FillView failed, or read other rows than the plain statements");
            break;
        }
        state.SetIterationTime(Seconds(t2 - t1));
        storeSeconds += Seconds(t2 - t1);
        plainSeconds += Seconds(t1 - t0);
    }
    state.counters["x_plain"] = plainSeconds > 0 ? storeSeconds / plainSeconds : 0;
    state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_MiB"] = peak.GrowthMiB();
}

void LoadItemBench(benchmark::State& state, bool bound, bool isProtected) {
    BigFixture& big = Big(bound);
    const std::string& uuid = isProtected ? big.facts.protectedUuid : big.facts.noteUuid;
    const std::string password = isProtected ? big.facts.protectedPassword : "";
    PeakMemory peak;
    for (auto _ : state) {
        const auto item = big.store.LoadItem(uuid, password);
        if (!item || !item->unlocked || item->doc.empty()) {
            state.SkipWithError("LoadItem failed");
            break;
        }
        benchmark::DoNotOptimize(item->doc.data());
    }
    state.counters["peak_MiB"] = peak.GrowthMiB();
}

void AddLinkItemBench(benchmark::State& state, bool bound, bool stored) {
    BigFixture& big = Big(bound);
    const std::string prefix = "https://bench.example.net/added/" + std::to_string(getpid()) + "/";
    static int serial = 0;
    PeakMemory peak;
    for (auto _ : state) {
        const std::string address = stored ? big.facts.storedAddress : prefix + std::to_string(++serial);
        const AddLinkResult r = big.store.AddLinkItem("A page the benchmark captured", address, 1);
        if (r.result != (stored ? kAddLinkExists : kAddLinkAdded)) {
            state.SkipWithError("AddLinkItem did not give the expected result");
            break;
        }
    }
    state.counters["peak_MiB"] = peak.GrowthMiB();
}

// 1,000 links and notes from all over the tree moved to the end of one deep folder, and the
// rows as they were, to put them back between iterations.
struct TreeMove {
    TreeSaveBuffer moved;
    TreeSaveBuffer original;
};

TreeMove PlanTreeMove(BigFixture& big, size_t count) {
    TreeMove move;
    const auto block = big.store.FillView(kViewItems, DataView::Tree);
    const auto parsed = block ? ItemListBuffer::Parse(*block) : std::nullopt;
    if (!parsed)
        return move;
    std::map<std::string, const TreeRow*> byUuid;
    for (const TreeRow& r : parsed->tree)
        byUuid[r.uuid.str()] = &r;
    // A folder three levels down: its parent has a parent.
    std::string folder;
    for (const TreeRow& r : parsed->tree) {
        const auto parent = byUuid.find(r.parentUuid.str());
        if (r.nChildren > 0 && parent != byUuid.end() && !parent->second->parentUuid.empty()) {
            folder = r.uuid.str();
            break;
        }
    }
    // Its last child is the one no sibling names as the one before it.
    std::map<std::string, int> namedAsPrevious;
    for (const TreeRow& r : parsed->tree)
        if (r.parentUuid.view() == folder)
            ++namedAsPrevious[r.previousUuid.str()];
    std::string previous;
    for (const TreeRow& r : parsed->tree)
        if (r.parentUuid.view() == folder && !namedAsPrevious.contains(r.uuid.str()))
            previous = r.uuid.str();
    // Links and notes from other folders, spread over the whole tree.
    std::vector<const TreeRow*> candidates;
    for (const TreeRow& r : parsed->tree)
        if (r.nChildren == 0 && r.parentUuid.view() != folder && r.uuid.view() != folder)
            candidates.push_back(&r);
    if (candidates.size() < count)
        return move;
    for (size_t k = 0; k < count; ++k) {
        const TreeRow& r = *candidates[k * candidates.size() / count];
        move.original.rows.push_back(r);
        TreeRow moved = r;
        moved.parentUuid = folder;
        moved.previousUuid = previous;
        previous = r.uuid.str();
        move.moved.rows.push_back(moved);
    }
    return move;
}

void SaveTreeBench(benchmark::State& state, bool bound) {
    BigFixture& big = Big(bound);
    const TreeMove move = PlanTreeMove(big, 1000);
    if (move.moved.rows.size() != 1000) {
        state.SkipWithError("no 1,000 rows to move");
        return;
    }
    PeakMemory peak;
    for (auto _ : state) {
        const bool saved = big.store.SaveTree(move.moved, true);
        state.PauseTiming();
        const bool restored = big.store.SaveTree(move.original, true);
        state.ResumeTiming();
        if (!saved || !restored) {
            state.SkipWithError("SaveTree failed");
            break;
        }
    }
    state.counters["peak_MiB"] = peak.GrowthMiB();
}

void ExportCsvBench(benchmark::State& state, bool bound) {
    BigFixture& big = Big(bound);
    const std::string path = BenchFolder() + "/export.csv";
    PeakMemory peak;
    for (auto _ : state) {
        if (!big.store.ExportCsv(path)) {
            state.SkipWithError("ExportCsv failed");
            break;
        }
    }
    state.counters["peak_MiB"] = peak.GrowthMiB();
    std::error_code ec;
    state.counters["csv_MiB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / (1024.0 * 1024.0);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * big.facts.items);
}

// Into a new database of the same kind: a bound one has a ContentKey of its own, so every
// text is re-keyed on the way.
void ImportDatabaseBench(benchmark::State& state, bool bound) {
    BigFixture& big = Big(bound);
    const std::string path = BenchFolder() + "/import-target.velkin";
    PeakMemory peak;
    for (auto _ : state) {
        state.PauseTiming();
        ItemStore target;
        std::string error;
        if (!MakeEmptyDatabase(target, big.material, path, "", bound, 99, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
        const int result = target.ImportDatabase(big.path, "");
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (result != kImportOk) {
            state.SkipWithError("ImportDatabase failed");
            break;
        }
    }
    state.counters["peak_MiB"] = peak.GrowthMiB();
    state.SetItemsProcessed(state.iterations() * big.facts.items);
}

const char* Kind(bool bound) {
    return bound ? "bound" : "unbound";
}

void RegisterAll() {
    using benchmark::RegisterBenchmark;
    const std::pair<const char*, DataView> views[] = {{"tree", DataView::Tree},
                                                      {"hot", DataView::Hot},
                                                      {"shortcut", DataView::ShortcutKey},
                                                      {"list", DataView::List}};
    for (const auto& [name, view] : views)
        for (const bool bound : {false, true})
            RegisterBenchmark((std::string("FillView/") + name + "/" + Kind(bound)).c_str(), FillViewBench, view, bound)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    for (const bool bound : {false, true}) {
        const std::string kind = Kind(bound);
        RegisterBenchmark(("LoadItem/note/" + kind).c_str(), LoadItemBench, bound, false)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark(("LoadItem/protected/" + kind).c_str(), LoadItemBench, bound, true)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark(("AddLinkItem/new/" + kind).c_str(), AddLinkItemBench, bound, false)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark(("AddLinkItem/stored/" + kind).c_str(), AddLinkItemBench, bound, true)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark(("SaveTree/1000_moved/" + kind).c_str(), SaveTreeBench, bound)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        // Both spread their work over threads: the CPU column counts every thread of the process.
        RegisterBenchmark(("ExportCsv/" + kind).c_str(), ExportCsvBench, bound)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("ImportDatabase/" + kind).c_str(), ImportDatabaseBench, bound)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveBenchFolder();
    return 0;
}
