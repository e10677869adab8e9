// Tags on items with the tag table's counts, deleting items for good and emptying the trash;
// every deletion the server may know of is logged in vk_deleted.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/Identifiers.h"
#include "store/fields/ScrambleText.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

namespace velkin {
namespace {

// A tag title is one entry of a comma-terminated list, so it may not hold a comma itself.
bool IsTagTitle(std::string_view title) {
    return !title.empty() && title.size() <= items::kTagTitleLimit && title.find(',') == std::string_view::npos &&
           title.find('\0') == std::string_view::npos;
}

// Where `title` sits in `list` as a whole entry ("title," at the start or after a ','), or npos.
size_t FindTagEntry(const std::string& list, std::string_view title) {
    const std::string entry = std::string(title) + ",";
    if (list.starts_with(entry))
        return 0;
    const size_t at = list.find("," + entry);
    return at == std::string::npos ? at : at + 1;
}

} // namespace

bool ItemStore::SetItemTag(std::string_view uuid, bool remove, std::string_view title) try {
    if (!items::IsItemUuid(uuid))
        return WriteFailed("no such item");
    if (!IsTagTitle(title))
        return WriteFailed("not a tag title");
    const std::string contentKey = ContentKey();
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        std::string list;
        {
            CppSQLite3Statement s = db->compileStatement("SELECT szTags FROM vk_item WHERE szUuid =? LIMIT 1;");
            s.bind(1, uuid);
            CppSQLite3Query q = s.execQuery();
            if (q.eof())
                return WriteFailed("no such item");
            list = ScrambleText(q.getStringField(0), contentKey);
        }
        const size_t at = FindTagEntry(list, title);
        if (remove) {
            if (at == std::string::npos)
                return WriteFailed("the item does not carry the tag");
            list.erase(at, title.size() + 1);
        } else {
            if (at != std::string::npos)
                return WriteFailed("the item carries the tag already");
            list.append(title).push_back(',');
            // Cutting a full list would leave half an entry, and a count for a tag the item
            // does not carry: a list that no longer fits is refused instead.
            if (list.size() > items::kTagsLimit)
                return WriteFailed("the item's tags would not fit");
        }
        // The item's list and the tag's count change together or not at all.
        SqlTransaction transaction(*db);
        if (!items::SetFieldOn(*db, "vk_item", "szTags", ScrambleText(list, contentKey), uuid))
            return WriteFailed("no such item");
        if (!AdjustTagCount(*db, title, remove))
            return false; // it said why
        transaction.Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("SetItemTag", e);
    return false;
}

bool ItemStore::AdjustTagCount(CppSQLite3DB& db, std::string_view title, bool remove) try {
    if (title.empty() || title.size() > items::kTagTitleLimit)
        return WriteFailed("not a tag title");
    const std::string stored = ScrambleText(items::CutText(title, items::kTagTitleLimit), ContentKey());
    try {
        std::string tagUuid;
        int count = 0;
        bool found = false;
        {
            CppSQLite3Statement s = db.compileStatement("SELECT szUuid,nCounts FROM vk_tag WHERE szTitle=? ;");
            s.bind(1, stored);
            CppSQLite3Query q = s.execQuery();
            if (!q.eof()) {
                found = true;
                tagUuid = q.getStringField(0);
                count = q.getIntField(1);
            }
        }
        if (!found) {
            if (remove)
                return true;
            CppSQLite3Statement s = db.compileStatement(
                "INSERT INTO vk_tag (szUuid,nUpdateTime,szTitle,nCounts) VALUES (?,strftime('%s','now'),?,?)");
            s.bind(1, NewUuid());
            s.bind(2, stored);
            s.bind(3, 1);
            return s.execDML() == 1 || WriteFailed("the tag was not added");
        }
        if (remove && count <= 1) {
            CppSQLite3Statement del = db.compileStatement("DELETE FROM vk_tag WHERE szUuid=?;");
            del.bind(1, tagUuid);
            del.execDML();
            CppSQLite3Statement log = db.compileStatement("INSERT INTO vk_deleted (szUuid,n8DataType) VALUES (?,2);");
            log.bind(1, tagUuid);
            return log.execDML() == 1 || WriteFailed("the tag's removal was not logged");
        }
        CppSQLite3Statement s = db.compileStatement("UPDATE vk_tag SET bSynced=0,nCounts=? WHERE szUuid=?;");
        s.bind(1, remove ? count - 1 : count + 1);
        s.bind(2, tagUuid);
        return s.execDML() > 0 || WriteFailed("no such tag");
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("AdjustTagCount", e);
    return false;
}

bool ItemStore::DeleteItem(std::string_view uuid, int logType) try {
    if (!items::IsItemUuid(uuid))
        return WriteFailed("no such item");
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        int conflict = 0;
        {
            CppSQLite3Statement s = db->compileStatement("SELECT n8Conflict FROM vk_item WHERE szUuid=?;");
            s.bind(1, uuid);
            CppSQLite3Query q = s.execQuery();
            if (q.eof())
                return WriteFailed("no such item");
            conflict = q.getIntField(0);
        }
        // The item's content and tree rows go with it; the pragma has no effect inside a
        // transaction, so it comes first.
        db->execDML("PRAGMA foreign_keys=ON;");
        SqlTransaction transaction(*db);
        CppSQLite3Statement del = db->compileStatement("DELETE FROM vk_item WHERE szUuid=?;");
        del.bind(1, uuid);
        const bool deleted = del.execDML() > 0;
        // Conflict copies never reached the server, so there is nothing to tell it.
        if (deleted && conflict < 2) {
            CppSQLite3Statement log = db->compileStatement("INSERT INTO vk_deleted (szUuid,n8DataType) VALUES (?,?);");
            log.bind(1, uuid);
            log.bind(2, logType);
            log.execDML();
        }
        transaction.Commit();
        return deleted || WriteFailed("no such item");
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("DeleteItem", e);
    return false;
}

bool ItemStore::EmptyTrash() try {
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        db->execDML("PRAGMA foreign_keys=ON;");
        // The log and the deletion go together: a logged item that stayed would be deleted on
        // the server only.
        SqlTransaction transaction(*db);
        db->execDML("INSERT INTO vk_deleted (szUuid,n8DataType,nDeletedTime) SELECT szUuid,0,strftime('%s','now') "
                    "FROM vk_item WHERE n8State=2 AND n8Conflict<2;");
        db->execDML("DELETE FROM vk_item WHERE n8State=2 AND n8Conflict<2;");
        transaction.Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("EmptyTrash", e);
    return false;
}

} // namespace velkin
