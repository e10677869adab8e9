// Settling a sync conflict: the version the user chose stays under the item's own uuid and
// the other versions go.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

#include <vector>

namespace velkin {
namespace {

// Copies the local version held by copy `x` onto the item `o`: its item fields (the digests
// and shortcut keys of `o` stay) and its content.
void CopyLocalVersion(CppSQLite3DB& db, CppSQLite3Query& x, const std::string& xUuid, const std::string& o) {
    CppSQLite3Statement item = db.compileStatement(
        "UPDATE vk_item SET nUpdateTime=strftime('%s','now'),nCreateTime=?,n8State=?,n8Conflict=?,n8Browser=?,"
        "bSynced=0,szChecksum=?,szTitle=?,szTitleSort=?,szUrl=?,szUrlSort=?,szTags=?,szPwdTip=? WHERE szUuid=?");
    item.bind(1, x.getIntField("nCreateTime"));
    item.bind(2, x.getIntField("n8State"));
    item.bind(3, x.getIntField("n8Conflict"));
    item.bind(4, x.getIntField("n8Browser"));
    item.bind(5, x.getStringField("szChecksum"));
    item.bind(6, x.getStringField("szTitle"));
    item.bind(7, x.getStringField("szTitleSort"));
    item.bind(8, x.getStringField("szUrl"));
    item.bind(9, x.getStringField("szUrlSort"));
    item.bind(10, x.getStringField("szTags"));
    item.bind(11, x.getStringField("szPwdTip"));
    item.bind(12, o);
    item.execDML();

    CppSQLite3Statement read = db.compileStatement("SELECT * FROM vk_doc WHERE szUuid=?;");
    read.bind(1, xUuid);
    CppSQLite3Query d = read.execQuery();
    if (d.eof())
        return;
    const int firstVisible = d.getIntField("nFirstVisibleChar");
    const int docSize = d.getIntField("nDocSize");
    const std::string doc = d.getStringField("szDoc");
    const std::string login = d.getStringField("szLogin");
    const std::string password = d.getStringField("szPassword");
    d.finalize();
    read.reset();
    CppSQLite3Statement update = db.compileStatement(
        "UPDATE vk_doc SET bSynced=0,nFirstVisibleChar=?,nDocSize=?,szDoc=?,szLogin=?,szPassword=? WHERE szUuid=?;");
    update.bind(1, firstVisible);
    update.bind(2, docSize);
    update.bind(3, doc);
    update.bind(4, login);
    update.bind(5, password);
    update.bind(6, o);
    if (update.execDML() > 0)
        return;
    // The server's version had no content row: without one the chosen content would be lost
    // with the copy.
    CppSQLite3Statement insert =
        db.compileStatement("INSERT INTO vk_doc (szUuid,bSynced,nFirstVisibleChar,nDocSize,szDoc,szLogin,szPassword) "
                            "VALUES (?,0,?,?,?,?,?);");
    insert.bind(1, o);
    insert.bind(2, firstVisible);
    insert.bind(3, docSize);
    insert.bind(4, doc);
    insert.bind(5, login);
    insert.bind(6, password);
    insert.execDML();
}

// Deletes every conflict copy of `o` with its content, and the conflict records.
void DropConflictCopies(CppSQLite3DB& db, const std::string& o) {
    std::vector<std::string> copies;
    {
        CppSQLite3Statement s = db.compileStatement("SELECT szUuid FROM vk_conflict WHERE szUuidConflictWith=?;");
        s.bind(1, o);
        for (CppSQLite3Query q = s.execQuery(); !q.eof(); q.nextRow())
            copies.push_back(q.getStringField(0));
    }
    CppSQLite3Statement kind = db.compileStatement("SELECT n8Conflict FROM vk_item WHERE szUuid=?;");
    CppSQLite3Statement doc = db.compileStatement("DELETE FROM vk_doc WHERE szUuid=?;");
    CppSQLite3Statement item = db.compileStatement("DELETE FROM vk_item WHERE szUuid=?;");
    for (const std::string& c : copies) {
        // Only conflict copies go: a damaged record naming the item itself or an ordinary
        // item must not delete it.
        if (c == o)
            continue;
        kind.bind(1, c);
        int conflict = 2; // a record whose copy is already gone: its content row goes too
        {
            CppSQLite3Query q = kind.execQuery();
            if (!q.eof())
                conflict = q.getIntField(0);
        }
        kind.reset();
        if (conflict != 2)
            continue;
        doc.bind(1, c);
        doc.execDML();
        item.bind(1, c);
        item.execDML();
    }
    CppSQLite3Statement records = db.compileStatement("DELETE FROM vk_conflict WHERE szUuidConflictWith=?;");
    records.bind(1, o);
    records.execDML();
    CppSQLite3Statement settle = db.compileStatement("UPDATE vk_item SET n8Conflict=0 WHERE szUuid=?;");
    settle.bind(1, o);
    settle.execDML();
}

} // namespace

bool ItemStore::ResolveConflict(std::string_view uuid) try {
    if (!items::IsItemUuid(uuid))
        return WriteFailed("no such item");
    auto db = ConnectForWrite();
    if (!db)
        return false;
    const std::string x(uuid);
    try {
        // The copies' tree rows go with them; the pragma has no effect inside a transaction.
        db->execDML("PRAGMA foreign_keys=ON;");
        SqlTransaction transaction(*db);
        CppSQLite3Statement read = db->compileStatement("SELECT * FROM vk_item WHERE szUuid=?;");
        read.bind(1, x);
        CppSQLite3Query row = read.execQuery();
        if (row.eof())
            return WriteFailed("no such item");
        const int conflict = row.getIntField("n8Conflict");
        std::string o;
        if (conflict == 2) {
            // A copy: its local version wins.
            CppSQLite3Statement s = db->compileStatement("SELECT szUuidConflictWith FROM vk_conflict WHERE szUuid=?;");
            s.bind(1, x);
            CppSQLite3Query q = s.execQuery();
            if (q.eof())
                return true;
            o = q.getStringField(0);
            q.finalize();
            s.reset();
            CopyLocalVersion(*db, row, x, o);
        } else if (conflict == 1) {
            // The item: the server's version it holds wins.
            o = x;
        } else {
            return true;
        }
        row.finalize();
        read.reset();
        DropConflictCopies(*db, o);
        transaction.Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("ResolveConflict", e);
    return false;
}

} // namespace velkin
