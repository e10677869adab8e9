// velkin-panel-timing: from the open command to the main panel painted with the tree filled, for a
// big database, beside FillView alone on the same file; and the program's resident memory then.
// A measured run of the real windows under the display named by DISPLAY (bench/panel_open.sh
// starts Xvfb with a window manager):
//
//   velkin-panel-timing DB [--items N] [--runs R]
//
// DB is made with N items (100000 unless given) when it does not exist yet.

#include "app/CVkWorkWnd.h"
#include "app/PanelController.h"
#include "bench/BigDatabase.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "platform/InputPlatform.h"
#include "store/ItemStore.h"
#include "ui/DesktopUi.h"
#include "ui/panel/CVelkinDlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace velkin;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Notes a paint of the widget it watches.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: velkin-panel-timing DB [--items N] [--runs R]\n";
        return 2;
    }
    const std::string db = std::filesystem::absolute(argv[1]).string();
    int items = 100000;
    int runs = 5;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--items")
            items = std::stoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--runs")
            runs = std::stoi(argv[i + 1]);
    }
    ItemStore& store = ItemStore::Instance();
    if (!store.LoadKeyMaterial("/proc/self/exe")) {
        std::cerr << "key material missing\n";
        return 1;
    }
    if (!std::filesystem::exists(db)) {
        bench::BigDatabaseOptions options;
        options.items = items;
        std::string error;
        if (!bench::MakeBigDatabase(store, *ReadKeyBlock("/proc/self/exe"), db, options, &error)) {
            std::cerr << "cannot make the database: " << error << "\n";
            return 1;
        }
    }

    // FillView alone: the tree view's block of the whole file.
    if (store.Open(db, "") != kOpenOk) {
        std::cerr << "cannot open " << db << "\n";
        return 1;
    }
    std::vector<double> fills;
    size_t blockBytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const auto block = store.FillView(kViewItems, DataView::Tree);
        fills.push_back(Ms(Clock::now() - start));
        blockBytes = block ? block->size() : 0;
    }
    store.Open("", "");

    // The program's way: the work window posts the database start, the first database opened
    // shows the panel as remembered and the refresh fills its tree.
    LoadSettings();
    InitLanguage();
    Settings().bPanelVisible = 1;
    WriteProfileString(profile::kConfig, profile::kDataBase, db);
    DesktopUi ui;
    CVkWorkWnd work(ui, store, /*firstRun=*/false);
    ui.Attach(&work);
    PaintWatch watch;
    const auto start = Clock::now();
    work.Create();
    CVelkinDlg* panel = ui.mainPanel();
    QWidget* painted = panel;
    if (panel->Tree()) {
        painted = panel->Tree()->Widget();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(painted))
            painted = area->viewport();
    }
    const auto filled = [&] { return !panel->Tree() || panel->Tree()->NodeCount() > 0; };
    bool armed = false;
    while (Ms(Clock::now() - start) < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!armed && filled() && panel->isVisible()) {
            armed = true;
            painted->installEventFilter(&watch);
            painted->update();
        }
        if (armed && watch.painted)
            break;
    }
    const double openToPainted = Ms(Clock::now() - start);
    const long rss = ResidentKiB();
    std::printf("items %d, tree nodes %d, view block %zu bytes\n", items,
                panel->Tree() ? panel->Tree()->NodeCount() : -1, blockBytes);
    std::printf("FillView alone (median of %d): %.1f ms\n", runs, Median(fills));
    std::printf("open command to panel painted with the tree filled: %.1f ms%s\n", openToPainted,
                watch.painted ? "" : " (no paint seen)");
    std::printf("resident memory with the filled tree: %.1f MB\n", rss / 1024.0);
    work.Destroy();
    return watch.painted ? 0 : 1;
}
