/*
 * Makes the big databases that the item benchmarks run on, and supplies the plain SQLite run and
 * the memory figures they are measured against. The first call of Big for a kind builds an
 * enciphered database and its unencrypted copy in a folder of this process; later calls share that
 * fixture. ViewStatements gives a view's SQL, RunPlain runs it on the copy, and its row count can
 * be held against BlockRows of the store's block. The folder must outlast every use of the
 * fixtures, so RemoveBenchFolder comes last.
 */
#include "bench/ItemStoreBenchSupport.h"

#include "store/records/ItemListBuffer.h"
#include "store/sql/CppSQLite3DB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace velkin::bench {
namespace {

namespace fs = std::filesystem;

// The head of every item view and the tree rows' query, as ViewQueries.cpp and TreeStore.cpp
// write them. RunPlain's row count is checked against each block, which catches a drift.
constexpr const char* kViewColumns =
    "vk_item.szUuid,nChildren,n8State,n8Conflict,n8Browser,n8OpenUrlKey,n8Pastekey,szChecksum,szTitle,szUrl";
// Repeats the columns of kViewColumns, which the list query receives instead; change both
// together. The LEFT JOIN keeps items that have no row in vk_tree.
constexpr const char* kViewHead =
    "SELECT vk_item.szUuid,nChildren,n8State,n8Conflict,n8Browser,n8OpenUrlKey,n8Pastekey,szChecksum,szTitle,szUrl "
    "FROM vk_item  LEFT JOIN vk_tree ON vk_item.szUuid=vk_tree.szUuid ";
constexpr const char* kTreeRows =
    "SELECT vk_item.szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand FROM vk_item "
    "LEFT JOIN vk_tree ON vk_item.szUuid=vk_tree.szUuid WHERE n8Conflict<2 AND n8State<2 ORDER BY szParentUuid;";

// Unset, non-numeric or below 10 all mean the default: "5" gives 100,000 items, "10" gives 10.
int ItemCount() {
    const char* text = std::getenv("VELKIN_BENCH_ITEMS");
    const int n = text ? std::atoi(text) : 0;
    return n >= 10 ? n : 100000;
}

// std::exit does not return to main, so the folder is removed here.
[[noreturn]] void Die(const std::string& message) {
    std::cerr << "bench_itemstore: " << message << "\n";
    RemoveBenchFolder();
    std::exit(1);
}

// The unencrypted copy: the backup API reads the pages through the codec and writes them to
// a file opened without it.
void CopyPlain(const ItemStore& store, const std::string& plainPath) {
    auto source = store.Connect();
    sqlite3* plain = nullptr;
    if (!source ||
        sqlite3_open_v2(plainPath.c_str(), &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Die("cannot open " + plainPath);
    sqlite3_backup* backup = sqlite3_backup_init(plain, "main", source->handle(), "main");
    // -1 copies all pages in one step, and success is SQLITE_DONE, not SQLITE_OK. The step's code
    // is kept because finishing the backup does not report an incomplete copy.
    const int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(backup);
    sqlite3_close(plain);
    if (rc != SQLITE_DONE)
        Die("cannot copy the database to " + plainPath);
}

std::unique_ptr<BigFixture> MakeFixture(bool bound) {
    auto big = std::make_unique<BigFixture>();
    big->bound = bound;
    const std::string name = bound ? "bound" : "unbound";
    big->path = BenchFolder() + "/" + name + ".velkin";
    big->plainPath = BenchFolder() + "/" + name + "-plain.db";
    // The key material comes from the running executable itself, so a benchmark program without a
    // key block cannot make a fixture.
    const auto material = ReadKeyBlock("/proc/self/exe");
    if (!material)
        Die("this program file carries no key block");
    big->material = *material;
    BigDatabaseOptions options;
    options.items = ItemCount();
    options.serverKey = bound;
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    auto facts = MakeBigDatabase(big->store, big->material, big->path, options, &error);
    if (!facts)
        Die(error);
    big->facts = std::move(*facts);
    // Has to follow MakeBigDatabase, as it connects through the store set up there.
    CopyPlain(big->store, big->plainPath);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cerr << "made " << big->path << ": " << big->facts.items << " items, "
              << fs::file_size(big->path) / (1024 * 1024) << " MiB, with its plain copy in " << seconds << " s\n";
    return big;
}

// SQLite numbers parameters from 1, so the order of q.params must be that of the placeholders. A
// value is either text or int.
void Bind(sqlite3_stmt* statement, const items::BoundSql& q) {
    int p = 1;
    for (const items::BoundSql::Value& v : q.params) {
        if (const auto* text = std::get_if<std::string>(&v))
            sqlite3_bind_text(statement, p++, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_int(statement, p++, std::get<int>(v));
    }
}

// Reads one figure of this process: "VmRSS:   1234 kB" gives 1234. The colon test keeps a field
// from matching a longer name that starts alike; a field not found gives 0.
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    }
    return 0;
}

} // namespace

// The folder is created on the first call only, and the process id in its name keeps simultaneous
// runs apart. After RemoveBenchFolder the same path is returned but not created again.
const std::string& BenchFolder() {
    static const std::string folder = [] {
        const fs::path p = fs::temp_directory_path() / ("velkin-bench-items-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p.string();
    }();
    return folder;
}

void RemoveBenchFolder() {
    std::error_code ec;
    fs::remove_all(BenchFolder(), ec);
}

// Built on first use, so a run limited to one kind doesn't pay for the other. Call it before the
// timed loop. What one benchmark changes in the store stays there for the next.
BigFixture& Big(bool bound) {
    static std::unique_ptr<BigFixture> fixtures[2];
    auto& fixture = fixtures[bound ? 1 : 0];
    if (!fixture)
        fixture = MakeFixture(bound);
    return *fixture;
}

FilterSettings SearchFilter(const std::string& searchWord) {
    FilterSettings f;
    f.state = 3; // not in the trash
    f.orderBy = 3;
    f.direction = 1;
    // A longer word is cut to fit; an empty one leaves the field zeroed, meaning no search text.
    std::strncpy(f.searchText, searchWord.c_str(), sizeof f.searchText - 1);
    return f;
}

// `filter` must not be null for the list view; the other views ignore it. The tree view needs two
// statements because its block holds both items and tree rows.
std::vector<items::BoundSql> ViewStatements(DataView view, const FilterSettings* filter,
                                            const std::string& contentKey) {
    const std::string head = kViewHead;
    switch (view) {
    case DataView::Tree:
        return {{head + " WHERE n8Conflict<2;", {}}, {kTreeRows, {}}};
    case DataView::Hot:
        return {{head + " WHERE n8State=1 AND n8Conflict<2;", {}}};
    case DataView::ShortcutKey:
        return {
            {head + " WHERE n8OpenUrlKey+n8PasteKey>0 AND n8State<2 AND n8Conflict<2 ORDER BY n8PasteKey,n8OpenUrlKey;",
             {}}};
    case DataView::List:
        return {items::BuildListQuery(*filter, contentKey, kViewColumns)};
    default:
        return {};
    }
}

size_t RunPlain(const std::string& path, const std::vector<items::BoundSql>& statements) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        return 0;
    }
    size_t rows = 0;
    long long sink = 0;
    for (const items::BoundSql& q : statements) {
        sqlite3_stmt* s = nullptr;
        // A statement that fails to prepare ends the run with the rows counted so far, which shows
        // up as a mismatch when the caller compares counts.
        if (sqlite3_prepare_v2(db, q.sql.c_str(), static_cast<int>(q.sql.size()), &s, nullptr) != SQLITE_OK)
            break;
        Bind(s, q);
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
                    sink += sqlite3_column_int64(s, c);
                } else {
                    // Text is fetched before its length, so that the length is that of the
                    // converted text. NULL gives a null pointer and adds 0.
                    const unsigned char* text = sqlite3_column_text(s, c);
                    sink += sqlite3_column_bytes(s, c) + (text ? text[0] : 0);
                }
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(sink); // the column reads must not be optimised away
    return rows;
}

// Counts as RunPlain does over the view's statements: 100 items with 100 tree rows give 200. A
// block shorter than its header counts as 0.
size_t BlockRows(const std::string& block) {
    ItemListHeader header;
    if (block.size() < sizeof header)
        return 0;
    std::memcpy(&header, block.data(), sizeof header);
    return header.itemCount + header.treeBytes / sizeof(TreeRow);
}

// The order matters: free heap goes back to the system, writing 5 resets the kernel's peak to the
// present size, and only then is the start read. Without the reset, an earlier benchmark's peak
// would be counted.
PeakMemory::PeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    m_startKiB = StatusKiB("VmRSS");
}

// Peak since construction less the size at the start: 256000 KiB against 204800 KiB gives 50 MiB.
double PeakMemory::GrowthMiB() const {
    return static_cast<double>(StatusKiB("VmHWM") - m_startKiB) / 1024.0;
}

} // namespace velkin::bench
