#pragma once

// A real database file with the real page codec in a temporary folder, opened by its own
// ItemStore; either never bound to a server (empty ContentKey) or bound (ContentKey set).

#include "config/Deployment.h"
#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velkin::testing {

inline constexpr const char* kBoundContentKey = "5a0c3e9f71b2d4";

// A note text that deflates to a few kilobytes and inflates to 8 MB: stored with a small
// recorded size, it is what a damaged or hostile database may hold.
inline const std::string& HugeNote() {
    static const std::string note(size_t{8} << 20, 'B');
    return note;
}

// Names the two kinds of database in test output.
inline std::string KeyName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "BoundToServer" : "NeverSynced";
}

// Creates a database at `path` (password `password`), bound to the server key of
// kBoundContentKey when `bound`, and leaves `store` open on it.
inline void MakeDatabase(ItemStore& store, const std::string& path, bool bound, const std::string& password = "") {
    store.SetKeyMaterial(TestKeyMaterial());
    ASSERT_TRUE(store.CreateDatabase(path, password, ""));
    if (!bound)
        return;
    const std::string serverKey = MakeServerKey(kBoundContentKey, TestKeyMaterial(), BuiltinDeployment().keySalt);
    ASSERT_EQ(serverKey.size(), 22u);
    {
        auto db = store.Connect();
        ASSERT_TRUE(db);
        CppSQLite3Statement s = db->compileStatement("UPDATE vk_user SET szKeyFromServer=?");
        s.bind(1, serverKey);
        s.execDML();
    }
    ASSERT_EQ(store.Open(path, password), kOpenOk);
    ASSERT_EQ(store.ContentKey(), kBoundContentKey);
}

class ItemStoreTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { MakeDatabase(store, path, bound()); }

    bool bound() const { return GetParam(); }
    std::string key() const { return store.ContentKey(); }

    // A connection of its own for looking at the stored rows.
    std::unique_ptr<CppSQLite3DB> Raw() {
        auto db = store.Connect();
        EXPECT_TRUE(db);
        return db;
    }
    // The first column of the first row of `sql` with `uuid` bound to its '?', as text.
    std::string Text(const std::string& sql, const std::string& uuid = {}) {
        auto db = Raw();
        CppSQLite3Statement s = db->compileStatement(sql);
        if (sql.find('?') != std::string::npos)
            s.bind(1, uuid);
        CppSQLite3Query q = s.execQuery();
        return q.eof() ? std::string("<none>") : q.getStringField(0);
    }
    int Number(const std::string& sql, const std::string& uuid = {}) {
        auto db = Raw();
        CppSQLite3Statement s = db->compileStatement(sql);
        if (sql.find('?') != std::string::npos)
            s.bind(1, uuid);
        CppSQLite3Query q = s.execQuery();
        return q.eof() ? -1 : q.getIntField(0);
    }
    void Exec(const std::string& sql) { Raw()->execDML(sql); }

    std::string NewNote(const std::string& title, const std::string& doc = "") {
        const auto uuid = store.CreateItem(title, doc);
        EXPECT_TRUE(uuid);
        return uuid.value_or("");
    }
    std::string NewLink(const std::string& title, const std::string& url, int browser = 0) {
        const AddLinkResult r = store.AddLinkItem(title, url, browser);
        EXPECT_EQ(r.result, kAddLinkAdded) << url;
        return r.uuid;
    }
    ItemListBuffer View(DataView view, const FilterSettings* filter = nullptr, const std::string& conflictOf = {}) {
        const auto block = store.FillView(kViewItems, view, filter, conflictOf);
        EXPECT_TRUE(block);
        const auto parsed = block ? ItemListBuffer::Parse(*block) : std::nullopt;
        EXPECT_TRUE(parsed);
        return parsed.value_or(ItemListBuffer{});
    }
    std::vector<std::string> Titles(const ItemListBuffer& b) {
        std::vector<std::string> titles;
        for (const ItemListEntry& e : b.items)
            titles.push_back(e.title);
        return titles;
    }

    TempDir dir;
    std::string path = dir.File("items.velkin");
    ItemStore store;
};

} // namespace velkin::testing
