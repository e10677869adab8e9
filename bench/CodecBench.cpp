// The page codec against plain SQLite on the same data: a table of 100,000 rows with an
// index, the same page size and cache. Full scans, indexed lookups and a bulk insert in one
// transaction, each through the codec and plain; and the cost of a store connection (open,
// key with the schedule kept, first read).

#include "store/codec/PageCodecVfs.h"
#include "store/sql/CppSQLite3DB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <string>

namespace {

using velkin::CppSQLite3DB;

constexpr int kRows = 100000;
constexpr const char* kKey = "d8RieUfrShl9ybTEAb9jkw";

// The folder is made on the first call and shared from then on. The process id in its name keeps
// two runs at the same time apart.
std::string Folder() {
    static const std::string folder = [] {
        const auto p = std::filesystem::temp_directory_path() / ("velkin-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

void Open(CppSQLite3DB& db, const std::string& path, bool codec) {
    db.open(path, codec ? velkin::PageCodecVfsName() : nullptr);
    if (codec)
        db.key(kKey);
}

// Expects a database without table t. The index exists before the rows do, so each insert also
// pays for its upkeep.
void Fill(CppSQLite3DB& db) {
    db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, szKey TEXT, szText TEXT);"
               "CREATE INDEX t_key ON t(szKey); BEGIN;");
    auto insert = db.compileStatement("INSERT INTO t (szKey, szText) VALUES (?, ?)");
    for (int i = 0; i < kRows; ++i) {
        // 7919 shares no factor with kRows, so the keys are 0 to 99,999 once each in scattered
        // order, and the index is not filled from one end. The largest product, 99,999 * 7919 =
        // 791,892,081, fits an int; from about 271,000 rows on it would not.
        insert.bind(1, "key" + std::to_string(i * 7919 % kRows));
        insert.bind(2, "row " + std::to_string(i) + " of the benchmark table, a line of text of a usual length");
        insert.execDML();
    }
    db.execDML("COMMIT;");
}

// The plain file and its enciphered copy, made once.
const std::string& Database(bool codec) {
    static const std::string plain = Folder() + "/plain.db";
    static const std::string enciphered = Folder() + "/codec.db";
    // The paths are declared first because this initialiser uses them.
    static const bool made = [] {
        CppSQLite3DB p;
        Open(p, plain, false);
        Fill(p);
        CppSQLite3DB c;
        Open(c, enciphered, true);
        // Copying pages instead of inserting again gives both files the same table and index
        // layout, so a difference in time comes from the codec. The -1 asks for all pages in one
        // step.
        sqlite3_backup* b = sqlite3_backup_init(c.handle(), "main", p.handle(), "main");
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        return true;
    }();
    (void)made;
    return codec ? enciphered : plain;
}

void FullScan(benchmark::State& state, bool codec) {
    CppSQLite3DB db;
    Open(db, Database(codec), codec);
    // The text is not in the index, so the sum has to read the table itself. The connection stays
    // open between iterations, so later ones can find pages in its cache.
    for (auto _ : state)
        benchmark::DoNotOptimize(db.execScalar("SELECT sum(length(szText)) FROM t"));
}

void IndexedLookups(benchmark::State& state, bool codec) {
    CppSQLite3DB db;
    Open(db, Database(codec), codec);
    auto q = db.compileStatement("SELECT szText FROM t WHERE szKey=?");
    // The fixed seed gives the plain and the codec run the same sequence of keys, and Fill has
    // made every key drawn here. One iteration is 1,000 lookups, so the reported time is for that
    // many.
    std::mt19937 random(7);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            q.bind(1, "key" + std::to_string(random() % kRows));
            auto rows = q.execQuery();
            benchmark::DoNotOptimize(rows.eof());
            rows.finalize();
        }
    }
}

void BulkInsert(benchmark::State& state, bool codec) {
    const std::string path = Folder() + (codec ? "/insert-codec.db" : "/insert-plain.db");
    for (auto _ : state) {
        state.PauseTiming();
        // Fill's CREATE TABLE would fail on the file of the iteration before. The removal is not
        // timed, but opening the new file is.
        std::remove(path.c_str());
        state.ResumeTiming();
        CppSQLite3DB db;
        Open(db, path, codec);
        Fill(db);
    }
}

void Connect(benchmark::State& state) {
    const std::string& path = Database(true);
    velkin::PageCodecVfsName();
    { // the key schedule is made once per process, as in the program
        CppSQLite3DB warm;
        Open(warm, path, true);
    }
    for (auto _ : state) {
        CppSQLite3DB db;
        db.open(path, velkin::PageCodecVfsName(), false);
        db.key(kKey);
        // SQLite reads the file only when a statement needs it, so without this query the first
        // read would be missing from the time.
        benchmark::DoNotOptimize(db.tableExists("t"));
    }
}

BENCHMARK_CAPTURE(FullScan, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullScan, codec, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IndexedLookups, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IndexedLookups, codec, true)->Unit(benchmark::kMillisecond);
// Each iteration writes all 100,000 rows, so the number of iterations is fixed instead of being
// left to the library.
BENCHMARK_CAPTURE(BulkInsert, plain, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BulkInsert, codec, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Connect)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The databases are shared between benchmarks, so the folder goes only after the last has run.
    std::filesystem::remove_all(Folder());
    return 0;
}
