#pragma once

// What the item store benchmarks share: the big databases (made once per process, with an
// unencrypted copy for the plain-SQLite comparisons), the plain runs of the views' queries,
// and a measure of peak memory.

#include "bench/BigDatabase.h"
#include "store/ItemStore.h"
#include "store/items/FilterClause.h"
#include "store/records/DataView.h"
#include "store/records/FilterSettings.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velkin::bench {

// A big database of one kind and its plain copy.
struct BigFixture {
    bool bound = false;
    std::string path;      // the database, through the page codec
    std::string plainPath; // the same pages unencrypted, for plain SQLite
    KeyMaterial material;
    ItemStore store; // open on `path`
    BigDatabaseFacts facts;
};

// The folder of this process's files; removed by RemoveBenchFolder.
const std::string& BenchFolder();
void RemoveBenchFolder();

// The database bound to a server key, or the one never synchronised: made on first use
// with VELKIN_BENCH_ITEMS items (100,000 unless set). Exits the process when it cannot be made.
BigFixture& Big(bool bound);

// The list view's settings the benchmarks use: the items not in the trash whose title or
// address holds `searchWord`, ordered by title.
FilterSettings SearchFilter(const std::string& searchWord);

// The statements FillView runs for `view` (and ReadTreeRows after it for the tree), with the
// same text and parameters.
std::vector<items::BoundSql> ViewStatements(DataView view, const FilterSettings* filter, const std::string& contentKey);

// Opens `path` with plain SQLite, runs `statements` reading every column of every row, and
// closes it again, as FillView does with its own connection; the number of rows read.
size_t RunPlain(const std::string& path, const std::vector<items::BoundSql>& statements);

// The item rows plus the tree rows of a FillView block.
size_t BlockRows(const std::string& block);

// The peak resident memory a stretch of code adds. The kernel's high-water mark is reset to
// the current resident size at construction, after freed heap has been given back, so the
// figure is what the stretch itself needed at its peak, whatever ran before.
class PeakMemory {
public:
    PeakMemory();
    double GrowthMiB() const;

private:
    long m_startKiB = 0;
};

} // namespace velkin::bench
