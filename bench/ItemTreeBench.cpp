// The item tree on big databases from the big-database generator (100,000 and 10,000 items,
// never synchronised): FillView alone beside the tree filled from its block (the block read in
// place, the order rebuilt, the rows laid out and painted once), a folder of 1,000 children
// expanded with a click on its button (the expanded flag written with SaveTree, the children
// painted), and ShowNewItem after a grab. rss_MiB is the resident memory of the whole process
// with the filled tree. Release build; run with --benchmark_repetitions=5 and read medians.

#include "bench/BigDatabase.h"
#include "bench/ItemStoreBenchSupport.h"
#include "bench/QuietTreeHost.h"
#include "store/ItemStore.h"
#include "ui/tree/CVkTree.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

namespace {

using namespace velkin;
using namespace velkin::bench;
using Clock = std::chrono::steady_clock;

// SetIterationTime expects seconds as a double, so the clock's native ticks are converted here
// once for all manually timed benchmarks.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A big database, a folder of 1,000 children in it, and a tree filled from it once.
struct Fixture {
    std::string path;
    ItemStore store;
    QuietTreeHost host;
    std::unique_ptr<CVkTree> tree;
    std::string thousand; // the folder of 1,000 children
};

// Because it never returns, callers may dereference an optional right after their check. The bench
// folder is removed before the exit, since the clean-up at the end of main is not reached.
[[noreturn]] void Die(const std::string& message) {
    std::cerr << "bench_item_tree: " << message << "\n";
    RemoveBenchFolder();
    std::exit(1);
}

// The kernel gives VmRSS in kB, so a line with 204800 returns 200.0. The offset 6 skips the
// "VmRSS:" prefix, and atof passes over the blanks and stops at the unit. Returns 0 when the file
// or the line is missing.
double ResidentMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Builds the fixture for one size on first use and hands out the same one afterwards. The library
// may call a benchmark function several times, and several benchmarks share a size, so the costly
// database is made once per size and changes to its store carry over.
Fixture& Made(int items) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[items];
    // A size seen for the first time gets a null entry from operator[]; a non-null one is ready
    // for use.
    if (f)
        return *f;
    f = std::make_unique<Fixture>();
    f->path = BenchFolder() + "/tree-" + std::to_string(items) + ".velkin";
    const auto material = ReadKeyBlock("/proc/self/exe");
    if (!material)
        Die("this program file carries no key block");
    BigDatabaseOptions options;
    // Leaves room for the folder and its children added below: for 100,000 items the generator
    // makes 98,999, then 1 folder and 1,000 children complete the number.
    options.items = items - 1001;
    std::string error;
    if (!MakeBigDatabase(f->store, *material, f->path, options, &error))
        Die(error);
    const auto folder = f->store.CreateItem("A thousand children", "");
    if (!folder)
        Die("cannot add the folder");
    f->thousand = *folder;
    TreeSaveBuffer rows;
    TreeRow top;
    top.uuid = *folder;
    top.nChildren = 1000;
    rows.rows.push_back(top);
    std::string previous;
    // Siblings are linked through previousUuid: child 0 has an empty one, child 1 names child 0,
    // and so on. The folder's own row goes in first, with nChildren matching the rows that follow.
    for (int i = 0; i < 1000; ++i) {
        const auto child = f->store.CreateItem("Child " + std::to_string(i), "");
        if (!child)
            Die("cannot add a child");
        TreeRow row;
        row.uuid = *child;
        row.parentUuid = *folder;
        row.previousUuid = previous;
        rows.rows.push_back(row);
        previous = *child;
    }
    if (!f->store.SaveTree(rows, true))
        Die("cannot save the folder's rows");
    f->tree = std::make_unique<CVkTree>(f->store, f->host);
    f->tree->resize(300, 700);
    f->tree->show();
    // The first fill places the new folder in the order and writes it; later fills write nothing.
    f->tree->Fill(*f->store.FillView(kViewItems, DataView::Tree), {}, false);
    // The tree is handed over empty; each benchmark that needs rows fills it itself.
    f->tree->Empty();
    return *f;
}

void FillViewBench(benchmark::State& state, int items) {
    Fixture& f = Made(items);
    size_t rows = 0;
    for (auto _ : state) {
        const auto block = f.store.FillView(kViewItems, DataView::Tree);
        if (!block) {
            state.SkipWithError("FillView failed");
            break;
        }
        rows = BlockRows(*block);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The block is read once before the loop, so the timed part covers only the fill and the paint.
void TreeFillBench(benchmark::State& state, int items) {
    Fixture& f = Made(items);
    const auto block = f.store.FillView(kViewItems, DataView::Tree);
    if (!block) {
        state.SkipWithError("FillView failed");
        return;
    }
    // Started after the fixture and the block exist, so their memory belongs to the starting level
    // and not to the growth.
    PeakMemory peak;
    double rss = 0;
    for (auto _ : state) {
        // Emptying stays outside the clock, and every pass starts from a tree without rows.
        f.tree->Empty();
        const auto t0 = Clock::now();
        f.tree->Fill(*block, {}, false);
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave it out of the time.
        f.tree->viewport()->repaint();
        state.SetIterationTime(Seconds(Clock::now() - t0));
        // Read after the time is taken and while the tree is still full.
        rss = ResidentMiB();
    }
    state.counters["nodes"] = f.tree->NodeCount();
    state.counters["peak_MiB"] = peak.GrowthMiB();
    state.counters["rss_MiB"] = rss;
}

// One click of the left button at `pos` on the tree.
void Click(CVkTree& tree, QPoint pos) {
    // Each click is stamped 1,000 ms after the one before (2000, 3000, ...), so successive clicks
    // do not look like a double click by their times.
    static ulong time = 1000;
    time += 1000;
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The last button argument is the state after the event: left is held after the press,
        // nothing after the release.
        QMouseEvent event(type, pos, tree.viewport()->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(tree.viewport(), &event);
    }
}

void ExpandBench(benchmark::State& state, int items) {
    Fixture& f = Made(items);
    f.tree->Fill(*f.store.FillView(kViewItems, DataView::Tree), {}, false);
    // A persistent index follows its row when the model changes, so it serves for all passes.
    const QPersistentModelIndex folder = f.tree->Model()->Find(f.thousand);
    if (!folder.isValid() || f.tree->Model()->rowCount(folder) != 1000) {
        state.SkipWithError("the folder of 1,000 children is missing");
        return;
    }
    for (auto _ : state) {
        // Scrolling comes first because visualRect below gives viewport coordinates, which depend
        // on the scroll position.
        f.tree->scrollTo(folder, QAbstractItemView::PositionAtTop);
        // The click toggles, so the folder must be collapsed beforehand or the click would close
        // it.
        if (f.tree->isExpanded(folder))
            f.tree->collapse(folder);
        f.tree->viewport()->repaint();
        // The row's rectangle starts to the right of its branch area. Half an indentation to the
        // left is the middle of the folder's own button column: with an indentation of 20, 10
        // pixels left and 14 below the row's top.
        const QPoint button = f.tree->visualRect(folder).topLeft() + QPoint(-f.tree->indentation() / 2, 14);
        const auto t0 = Clock::now();
        Click(*f.tree, button);
        f.tree->viewport()->repaint();
        state.SetIterationTime(Seconds(Clock::now() - t0));
        if (!f.tree->isExpanded(folder)) {
            state.SkipWithError("the click did not expand the folder");
            break;
        }
    }
    f.tree->Empty();
}

void ShowNewItemBench(benchmark::State& state, int items) {
    Fixture& f = Made(items);
    f.tree->Fill(*f.store.FillView(kViewItems, DataView::Tree), {}, false);
    int n = 0;
    for (auto _ : state) {
        const std::string address = "https://grab.example/page/" + std::to_string(++n);
        // The item is stored before the clock starts; only showing it in the tree is timed.
        const AddLinkResult added = f.store.AddLinkItem("Grabbed page", address, 13);
        if (added.result != kAddLinkAdded) {
            state.SkipWithError("AddLinkItem did not add the page");
            break;
        }
        TreeItemInfo item;
        item.uuid = added.uuid;
        item.title = "Grabbed page";
        item.url = address;
        item.browser = 13;
        const auto t0 = Clock::now();
        f.tree->ShowNewItem(item);
        f.tree->viewport()->repaint();
        state.SetIterationTime(Seconds(Clock::now() - t0));
    }
    // Read before Empty, so the count includes the rows added by the passes.
    state.counters["nodes"] = f.tree->NodeCount();
    f.tree->Empty();
}

// Only registers; a size's database is made when its first benchmark runs, so sizes filtered out
// on the command line cost nothing. Benchmarks that call SetIterationTime need UseManualTime,
// while FillView is timed by the wall clock over its whole loop.
void RegisterAll() {
    for (int items : {100000, 10000}) {
        const std::string size = std::to_string(items);
        benchmark::RegisterBenchmark(("FillView/tree/" + size).c_str(), FillViewBench, items)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TreeFill/" + size).c_str(), TreeFillBench, items)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Expand/1000_children/" + size).c_str(), ExpandBench, items)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ShowNewItem/" + size).c_str(), ShowNewItemBench, items)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterAll();
    // Takes the flags it knows out of argv, so whatever remains for the next check is an unknown
    // argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveBenchFolder();
    return 0;
}
