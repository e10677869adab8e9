// libFuzzer target: a database file to import that was damaged or made by someone else. The
// input is the file's plain page image (enciphered here under the source's key, so the fuzzer
// reaches SQLite's structures) or, when it is no whole number of pages, the file's bytes as
// they are. The file is opened with its key and imported into a fresh store: the import
// succeeds or reports a failure, and the store stays whole either way, with nothing of a
// failed import in it.

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDatabase.h"
#include "store/ItemStore.h"
#include "store/codec/PageCipher.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Query.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace velkin;

struct Scratch {
    std::string dir;
    std::string source;
    std::string destination;
    std::string freshDestination; // the bytes of a new, empty store
    std::string sourceKey;
    // Held so that the two page-key schedules are made once, not at every connection.
    std::shared_ptr<const PageCipher> ciphers[2];

    Scratch() {
        std::string pattern = (fuzz::ScratchFolder() / "velkin-fuzz-db-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        source = dir + "/source.velkin";
        destination = dir + "/store.velkin";
        ItemStore store;
        store.SetKeyMaterial(fuzz::FuzzKeyMaterial());
        if (!store.CreateDatabase(destination, "", ""))
            std::abort();
        freshDestination = fuzz::ReadFile(destination);
        sourceKey = store.DeriveDbKey(fuzz::kSourcePassword);
        ciphers[0] = PageCipher::ForKey(sourceKey);
        ciphers[1] = PageCipher::ForKey(store.DbKey());
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

int64_t Count(CppSQLite3DB& db, const char* sql) {
    CppSQLite3Query q = db.execQuery(sql);
    return q.eof() ? -1 : q.getInt64Field(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    for (const auto* path : {&scratch.source, &scratch.destination})
        std::filesystem::remove(*path + "-journal");
    fuzz::WriteDatabaseFile(scratch.source, image, scratch.sourceKey);
    fuzz::WriteFile(scratch.destination, scratch.freshDestination);

    ItemStore store;
    store.SetKeyMaterial(fuzz::FuzzKeyMaterial());
    FUZZ_CHECK(store.Open(scratch.destination, "") == kOpenOk);
    int64_t items = 0, tree = 0;
    {
        auto before = store.Connect();
        FUZZ_CHECK(before != nullptr);
        items = Count(*before, "SELECT count(*) FROM vk_item");
        tree = Count(*before, "SELECT count(*) FROM vk_tree");
    }
    const int result = store.ImportDatabase(scratch.source, fuzz::kSourcePassword);

    auto db = store.Connect();
    FUZZ_CHECK(db != nullptr);
    {
        CppSQLite3Query q = db->execQuery("PRAGMA integrity_check");
        FUZZ_CHECK(!q.eof() && std::string(q.getStringField(0)) == "ok");
    }
    if (result != kImportOk)
        FUZZ_CHECK(Count(*db, "SELECT count(*) FROM vk_item") == items &&
                   Count(*db, "SELECT count(*) FROM vk_tree") == tree);
    return 0;
}
