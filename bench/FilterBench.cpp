// The filter dialog's OK on a big database (100,000 items unless VELKIN_BENCH_ITEMS says
// otherwise): from the dialog's result to the list view filled and painted (the record read
// from the dialog, the view query, the flat list laid out and painted once). Filters: the
// search for a word in about 2% of the titles ordered by title, on a database never
// synchronised and on one bound to a server key (scrambled titles); and no condition but
// "not in the trash", ordered by title, which lists nearly every item. Each is timed to the
// first page painted and to the whole list painted. Release build; run with
// --benchmark_repetitions=5 and read medians.

#include "bench/ItemStoreBenchSupport.h"
#include "bench/QuietTreeHost.h"
#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "ui/dialogs/CFilterDlg.h"
#include "ui/tree/CVkTree.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace velkin;
using namespace velkin::bench;
using Clock = std::chrono::steady_clock;

// The list view is filled as the panel fills it: the first page shown at once, the rest
// appended from the event loop. `whole`: time to the last row appended and painted, else to the
// first page painted.
void FilterOkBench(benchmark::State& state, bool bound, bool search, bool whole) {
    BigFixture& big = Big(bound);
    FilterSettings stored = SearchFilter(search ? big.facts.searchWord : std::string());
    QuietTreeHost host;
    CVkTree tree(big.store, host);
    tree.resize(300, 700);
    tree.show();
    CFilterDlg dialog(stored, ReadTagTitles(big.store));
    int nodes = 0;
    for (auto _ : state) {
        tree.Empty();
        const auto t0 = Clock::now();
        const FilterSettings filter = dialog.Result();
        std::atomic<bool> failed = false; // the rest is read on another thread
        tree.FillPaged(
            [&](int first, int count) -> std::optional<std::string> {
                FilterSettings page = filter;
                page.firstRow = first;
                page.rowCount = count > 0 ? count : INT32_MAX - first;
                auto block = big.store.FillView(kViewItems, DataView::List, &page);
                if (!block)
                    failed = true;
                return block;
            },
            {});
        tree.viewport()->repaint();
        if (whole) {
            while (tree.Paging())
                QCoreApplication::processEvents();
            tree.viewport()->repaint();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        // The rest of a first-page run is still read in the background: not in the next run.
        while (tree.Paging())
            QCoreApplication::processEvents();
        if (failed) {
            state.SkipWithError("FillView failed");
            break;
        }
        nodes = tree.NodeCount();
    }
    state.counters["nodes"] = nodes;
    tree.Empty();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    struct Case {
        const char* name;
        bool bound, search;
    };
    for (const Case& c : {Case{"search/never_synced", false, true}, Case{"search/bound", true, true},
                          Case{"not_in_trash/never_synced", false, false}})
        for (const bool whole : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("FilterOk/") + c.name + (whole ? "/whole_list" : "/first_page")).c_str(), FilterOkBench,
                c.bound, c.search, whole)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveBenchFolder();
    return 0;
}
