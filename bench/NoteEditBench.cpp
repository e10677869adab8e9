// The note editor over a real item store: selecting an item shows it (read, unscrambled and
// deciphered, the boxes filled and painted; one item carries a 100 KB note), and a changed 2 KB
// note written when its box loses the focus. Release build; run with
// --benchmark_repetitions=5 and read medians.

#include "bench/ItemStoreBenchSupport.h"
#include "store/ItemStore.h"
#include "store/keys/KeyMaterial.h"
#include "ui/editor/CNoteEditCtrl.h"
#include "ui/editor/CNoteEditDlg.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFocusEvent>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

using namespace velkin;
using namespace velkin::bench;
using Clock = std::chrono::steady_clock;

// Note text of about `bytes` bytes in lines of words, with an address now and then.
std::string NoteText(size_t bytes) {
    std::string text;
    for (int line = 0; text.size() < bytes; ++line)
        text += "line " + std::to_string(line) + " of the note, see https://example.org/page/" + std::to_string(line) +
                " and more words here\n";
    text.resize(bytes);
    return text;
}

struct Fixture {
    ItemStore store;
    std::string big;   // a link with a 100 KB note
    std::string small; // a link with a short note
    std::unique_ptr<CNoteEditDlg> editor;

    Fixture() {
        const auto material = ReadKeyBlock("/proc/self/exe");
        if (!material) {
            std::cerr << "bench_note_edit: this program file carries no key block\n";
            std::exit(1);
        }
        store.SetKeyMaterial(*material);
        if (!store.CreateDatabase(BenchFolder() + "/editor.velkin", "", "")) {
            std::cerr << "bench_note_edit: cannot create the database\n";
            std::exit(1);
        }
        big = store.AddLinkItem("big note", "https://big.example.org/", 0).uuid;
        small = store.AddLinkItem("small note", "https://small.example.org/", 0).uuid;
        for (const auto& [uuid, size] : {std::pair{big, size_t{100 * 1024}}, std::pair{small, size_t{300}}}) {
            ItemChange change;
            change.uuid = uuid;
            change.text(ItemChange::Doc) = NoteText(size);
            change.text(ItemChange::Login) = "someone@example.org";
            change.text(ItemChange::Password) = "not-a-real-one";
            if (!store.UpdateItem(change)) {
                std::cerr << "bench_note_edit: cannot store the notes: " << store.LastWriteError() << "\n";
                std::exit(1);
            }
        }
        editor = std::make_unique<CNoteEditDlg>(store);
        editor->resize(700, 500);
        editor->show();
        QApplication::processEvents();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

TreeItemInfo Info(const std::string& uuid) {
    TreeItemInfo info;
    info.uuid = uuid;
    return info;
}

void SelectBench(benchmark::State& state, bool bigNote) {
    Fixture& f = TheFixture();
    const TreeItemInfo shown = Info(bigNote ? f.big : f.small);
    const TreeItemInfo other = Info(bigNote ? f.small : f.big);
    for (auto _ : state) {
        f.editor->ShowItem(&other);
        QApplication::processEvents();
        const auto started = Clock::now();
        f.editor->ShowItem(&shown);
        f.editor->repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

void SaveNoteBench(benchmark::State& state) {
    Fixture& f = TheFixture();
    const TreeItemInfo shown = Info(f.small);
    f.editor->ShowItem(&shown);
    const QString note = QString::fromStdString(NoteText(2048));
    int round = 0;
    for (auto _ : state) {
        // A changed note as typing leaves it; the write happens on the focus loss.
        f.editor->NoteBox()->setPlainText(note + QString::number(++round));
        f.editor->NoteBox()->document()->setModified(true);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        const auto started = Clock::now();
        QApplication::sendEvent(f.editor->NoteBox(), &out);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("SelectItem/100KB_note", SelectBench, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelectItem/300B_note", SelectBench, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SaveNoteOnFocusLoss/2KB", SaveNoteBench)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheFixture().editor.reset();
    RemoveBenchFolder();
    return 0;
}
