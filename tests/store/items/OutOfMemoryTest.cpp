// The store's operations when memory runs out: each reports its failure and throws nothing.
// Running out of memory cannot be had on demand, so this program's operator new refuses
// blocks above a size the test sets; everything else about the stores is real.

#include "store/fields/FieldCipher.h"
#include "tests/store/items/ItemStoreFixture.h"
#include "tests/support/Slurp.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>

namespace {

std::atomic<size_t> g_largestBlock{std::numeric_limits<size_t>::max()};

void* Allocate(size_t size) {
    if (size > g_largestBlock.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace velkin::testing {
namespace {

// Blocks above 1 MB are refused while one lives.
struct ShortOfMemory {
    ShortOfMemory() { g_largestBlock = size_t{1} << 20; }
    ~ShortOfMemory() { g_largestBlock = std::numeric_limits<size_t>::max(); }
};

// A bound database (notes enciphered and deflated) holding one note that inflates to 8 MB,
// recorded with its true size.
class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDatabase(store, path, true);
        uuid = store.CreateItem("big", HugeNote()).value_or("");
        ASSERT_FALSE(uuid.empty());
    }

    TempDir dir;
    std::string path = dir.File("items.velkin");
    ItemStore store;
    std::string uuid;
};

TEST_F(OutOfMemory, LoadItemFails) {
    {
        ShortOfMemory shortOfMemory;
        EXPECT_FALSE(store.LoadItem(uuid, ""));
    }
    EXPECT_EQ(store.LoadItem(uuid, "")->doc, HugeNote());
}

TEST_F(OutOfMemory, ExportCsvFailsAndLeavesTheTargetAlone) {
    const std::string out = dir.File("export.csv");
    std::ofstream(out) << "an older export";
    {
        ShortOfMemory shortOfMemory;
        EXPECT_FALSE(store.ExportCsv(out));
    }
    EXPECT_EQ(Slurp(out), "an older export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "nothing left beside it";
    EXPECT_TRUE(store.ExportCsv(out));
}

TEST_F(OutOfMemory, ImportDatabaseFailsAndAddsNothing) {
    // Never synchronised, the receiving database stores the note inflated.
    ItemStore target;
    const std::string targetPath = dir.File("target.velkin");
    MakeDatabase(target, targetPath, false);
    {
        ShortOfMemory shortOfMemory;
        EXPECT_EQ(target.ImportDatabase(path, ""), kImportUnreadable);
    }
    EXPECT_EQ(target.Connect()->execScalar("SELECT count(*) FROM vk_item"), 0);
    ASSERT_EQ(target.ImportDatabase(path, ""), kImportOk);
    EXPECT_EQ(target.Connect()->execScalar("SELECT count(*) FROM vk_item"), 1);
}

} // namespace
} // namespace velkin::testing
