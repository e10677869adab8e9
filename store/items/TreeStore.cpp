// The item tree as the tree view reads and saves it: one TreeRow per item, and the whole
// layout written back in one transaction.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

#include <cstring>

namespace velkin {

std::optional<size_t> ItemStore::ReadTreeRows(CppSQLite3DB& db, std::string& block) const try {
    const size_t start = block.size();
    try {
        CppSQLite3Query q =
            db.execQuery("SELECT vk_item.szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand FROM vk_item "
                         "LEFT JOIN vk_tree ON vk_item.szUuid=vk_tree.szUuid WHERE n8Conflict<2 AND n8State<2 "
                         "ORDER BY szParentUuid;");
        for (; !q.eof(); q.nextRow()) {
            // An item without a tree row reads as a root-level row with empty links.
            TreeRow row;
            row.uuid = q.getStringField(0);
            row.parentUuid = q.getStringField(1);
            row.previousUuid = q.getStringField(2);
            row.nChildren = static_cast<uint32_t>(q.getIntField(3));
            row.bExpand = static_cast<uint8_t>(q.getIntField(4));
            block.append(reinterpret_cast<const char*>(&row), sizeof row);
        }
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        block.resize(start);
        return std::nullopt;
    }
    return block.size() - start;
} catch (const std::exception& e) {
    TraceFailure("ReadTreeRows", e);
    return std::nullopt;
}

bool ItemStore::SaveTree(std::string_view block, bool save) try {
    if (!save)
        return WriteFailed("nothing to save");
    const auto parsed = TreeSaveBuffer::Parse(block);
    if (!parsed) {
        StoreTrace("SaveTree: the block is damaged");
        return WriteFailed("the tree layout is damaged");
    }
    return SaveTree(*parsed, save);
} catch (const std::exception& e) {
    WriteFailed("SaveTree", e);
    return false;
}

bool ItemStore::SaveTree(const TreeSaveBuffer& block, bool save) try {
    if (!save)
        return WriteFailed("nothing to save");
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        SqlTransaction transaction(*db);
        // An upsert rather than REPLACE: the row is changed in place, never deleted first.
        CppSQLite3Statement row = db->compileStatement(
            "INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand,bSynced) VALUES(?,?,?,?,?,0) "
            "ON CONFLICT(szUuid) DO UPDATE SET szParentUuid=excluded.szParentUuid,"
            "szPreviousUuid=excluded.szPreviousUuid,nChildren=excluded.nChildren,bExpand=excluded.bExpand,bSynced=0");
        for (const TreeRow& r : block.rows) {
            if (!items::IsItemUuid(r.uuid.view()))
                continue;
            row.bind(1, r.uuid.view());
            row.bind(2, r.parentUuid.view());
            row.bind(3, r.previousUuid.view());
            row.bind(4, static_cast<long long>(r.nChildren));
            row.bind(5, static_cast<int>(r.bExpand));
            row.execDML();
        }
        // The item row carries the trash state to the server, so it counts as changed; trashed
        // items' tree rows are not uploaded.
        CppSQLite3Statement trash =
            db->compileStatement("UPDATE vk_item SET n8State=2,bSynced=0 WHERE szUuid=? AND n8State<>2;");
        for (const UuidText& u : block.trashed) {
            trash.bind(1, u.view());
            trash.execDML();
        }
        CppSQLite3Statement clear =
            db->compileStatement("UPDATE vk_tree SET nChildren=0,bSynced=0,bExpand=0 WHERE szUuid=?;");
        for (const UuidText& u : block.trashed) {
            clear.bind(1, u.view());
            clear.execDML();
        }
        transaction.Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("SaveTree", e);
    return false;
}

} // namespace velkin
