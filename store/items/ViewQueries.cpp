// The blocks behind every view: tree, hot, filtered list, shortcut keys, conflict versions and
// the tag titles, each one query written into one ItemListBuffer.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/ScrambleText.h"
#include "store/items/FilterClause.h"
#include "store/items/ItemSql.h"
#include "store/records/ItemListBuffer.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

#include <cstring>

namespace velkin {
namespace {

constexpr const char* kViewColumns =
    "vk_item.szUuid,nChildren,n8State,n8Conflict,n8Browser,n8OpenUrlKey,n8Pastekey,szChecksum,szTitle,szUrl";
const std::string kViewHead =
    std::string("SELECT ") + kViewColumns + " FROM vk_item  LEFT JOIN vk_tree ON vk_item.szUuid=vk_tree.szUuid ";

// The tree view reads every item twice, each time looking up its tree row by identifier;
// random identifiers send those lookups all over the tree table, and with SQLite's default
// cache of 2 MB every page came in (and through the page cipher) again and again. 32 MB holds
// the tables the two queries touch for 100,000 items; it is only taken as pages are read.
constexpr const char* kTreeViewCache = "PRAGMA cache_size=-32768;";

// The view's query and its parameters; nothing for a view without one.
std::optional<items::BoundSql> ViewQuery(DataView view, const FilterSettings* filter, std::string_view conflictUuid,
                                         std::string_view contentKey) {
    items::BoundSql q;
    switch (view) {
    case DataView::Tree:
    case DataView::Help:
        q.sql = kViewHead + " WHERE n8Conflict<2;";
        break;
    case DataView::Hot:
        q.sql = kViewHead + " WHERE n8State=1 AND n8Conflict<2;";
        break;
    case DataView::List:
        q = filter ? items::BuildListQuery(*filter, contentKey, kViewColumns) : items::BoundSql{kViewHead, {}};
        break;
    case DataView::ShortcutKey:
        q.sql = kViewHead +
                " WHERE n8OpenUrlKey+n8PasteKey>0 AND n8State<2 AND n8Conflict<2 ORDER BY n8PasteKey,n8OpenUrlKey;";
        break;
    case DataView::Conflict:
        q.sql = "SELECT vk_conflict.szUuid,nChildren,n8State,n8Conflict,n8Browser,n8OpenUrlKey,n8Pastekey,szChecksum,"
                "szTitle,szUrl FROM vk_conflict  LEFT JOIN vk_tree ON vk_conflict.szUuid=vk_tree.szUuid  "
                "LEFT JOIN vk_item ON vk_conflict.szUuid=vk_item.szUuid  WHERE vk_conflict.szUuidConflictWith=?;";
        q.params.emplace_back(std::string(conflictUuid));
        break;
    default:
        return std::nullopt;
    }
    return q;
}

void AppendText(std::string& block, const std::string& text) {
    if (text.empty())
        return;
    block.append(text.c_str(), text.size() + 1);
}

// Writes one ItemRow and its texts for every row of `q` whose uuid has 22 characters; the
// number of rows written.
uint32_t AppendItemRows(CppSQLite3Query& q, std::string& block, const std::string& contentKey) {
    uint32_t count = 0;
    for (; !q.eof(); q.nextRow()) {
        const std::string uuid = q.getStringField(0);
        if (!items::IsItemUuid(uuid))
            continue;
        ItemRow row;
        row.uuid = uuid;
        row.hasChildren = q.getIntField(1) > 0 ? 1 : 0;
        row.n8State = static_cast<uint8_t>(q.getIntField(2));
        row.n8Conflict = static_cast<uint8_t>(q.getIntField(3));
        row.n8Browser = static_cast<uint8_t>(q.getIntField(4));
        row.n8OpenUrlKey = static_cast<uint8_t>(q.getIntField(5));
        row.n8PasteKey = static_cast<uint8_t>(q.getIntField(6));
        row.isProtected = q.getStringField(7).empty() ? 0 : 1;
        // The block carries each text with its NUL, so a text may not hold one of its own.
        std::string title = ScrambleText(q.getStringField(8), contentKey);
        std::string url = ScrambleText(q.getStringField(9), contentKey);
        title.resize(strnlen(title.c_str(), title.size()));
        url.resize(strnlen(url.c_str(), url.size()));
        row.titleLength = title.empty() ? 0 : static_cast<uint32_t>(title.size() + 1);
        row.urlLength = url.empty() ? 0 : static_cast<uint32_t>(url.size() + 1);
        block.append(reinterpret_cast<const char*>(&row), sizeof row);
        AppendText(block, title);
        AppendText(block, url);
        ++count;
    }
    return count;
}

} // namespace

std::optional<std::string> ItemStore::FillView(int kind, DataView view, const FilterSettings* filter,
                                               std::string_view conflictUuid) const try {
    if (kind != kViewItems && kind != kViewTagTitles)
        return std::nullopt;
    const std::string contentKey = ContentKey();
    std::optional<items::BoundSql> query;
    if (kind == kViewTagTitles)
        query = items::BoundSql{"SELECT szTitle FROM vk_tag;", {}};
    else
        query = ViewQuery(view, filter, conflictUuid, contentKey);
    if (!query)
        return std::nullopt;
    auto db = Connect();
    if (!db)
        return std::nullopt;

    std::string block(sizeof(ItemListHeader), '\0');
    ItemListHeader header;
    header.view = static_cast<uint8_t>(view);
    try {
        if (view == DataView::Tree || view == DataView::Help || view == DataView::List)
            db->execDML(kTreeViewCache);
        CppSQLite3Statement s = db->compileStatement(query->sql);
        query->BindTo(s);
        CppSQLite3Query q = s.execQuery();
        if (kind == kViewItems) {
            header.itemCount = AppendItemRows(q, block, contentKey);
            if (view == DataView::Conflict) {
                // The conflicted item itself follows its copies.
                CppSQLite3Statement self = db->compileStatement(kViewHead + "WHERE vk_item.szUuid=? LIMIT 1;");
                self.bind(1, conflictUuid);
                CppSQLite3Query r = self.execQuery();
                header.itemCount += AppendItemRows(r, block, contentKey);
            }
        } else {
            for (; !q.eof(); q.nextRow()) {
                block += ScrambleText(q.getStringField(0), contentKey);
                block += '\n';
                ++header.itemCount;
            }
        }
        header.itemBytes = static_cast<uint32_t>(block.size() - sizeof header);
        if (view == DataView::Tree || view == DataView::Help) {
            const auto treeBytes = ReadTreeRows(*db, block);
            if (!treeBytes)
                return std::nullopt;
            header.treeBytes = static_cast<uint32_t>(*treeBytes);
        }
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return std::nullopt;
    }
    header.totalSize = static_cast<uint32_t>(block.size());
    std::memcpy(block.data(), &header, sizeof header);
    return block;
} catch (const std::exception& e) {
    TraceFailure("FillView", e);
    return std::nullopt;
}

} // namespace velkin
