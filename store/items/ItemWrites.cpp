// Creating and changing items: new notes, captured links, field-by-field updates, single texts
// and single columns.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

#include <vector>

namespace velkin {

using items::CutText;

// Inserts the title row first and then hands the note to UpdateItem, so the note gets the same
// size limit, enciphering and vk_doc row as in a later edit. With an empty doc that second step is
// skipped and no vk_doc row is added here; LoadItem's LEFT JOIN still finds such an item. The uuid
// is returned only when every step that was needed worked.
std::optional<std::string> ItemStore::CreateItem(std::string_view title, std::string_view doc) try {
    const std::string contentKey = ContentKey();
    auto db = ConnectForWrite();
    if (!db)
        return std::nullopt;
    const std::string uuid = NewUuid();
    // Cut once, so that szTitle and szTitleSort are made from the same text: of a 200-byte title
    // both see at most 175 bytes.
    const std::string plainTitle = CutText(title, items::kTitleLimit);
    try {
        CppSQLite3Statement s =
            db->compileStatement("INSERT INTO vk_item (szUuid,nUpdateTime,nCreateTime,szTitle,szTitleSort) "
                                 "VALUES (?,strftime('%s','now'),strftime('%s','now'),?,?);");
        s.bind(1, uuid);
        s.bind(2, ScrambleText(plainTitle, contentKey));
        s.bind(3, MakeSortKey(plainTitle));
        if (s.execDML() != 1) {
            WriteFailed("the item was not added");
            return std::nullopt;
        }
    } catch (const CppSQLite3Exception& e) {
        WriteFailed(e);
        return std::nullopt;
    }
    // UpdateItem gets its own connection from ConnectForWrite, so this one is released before the
    // call.
    db.reset();
    if (!doc.empty()) {
        ItemChange change;
        change.uuid = uuid;
        change.text(ItemChange::Doc) = std::string(doc);
        if (!UpdateItem(change)) {
            // Take the half-made item away again: the caller is told it was not created, and
            // why the note failed stays the reason.
            if (auto cleanup = Connect()) {
                try {
                    CppSQLite3Statement s = cleanup->compileStatement("DELETE FROM vk_item WHERE szUuid=?;");
                    s.bind(1, uuid);
                    s.execDML();
                } catch (const CppSQLite3Exception& e) {
                    TraceSqliteError(e);
                }
            }
            return std::nullopt;
        }
    }
    return uuid;
} catch (const std::exception& e) {
    WriteFailed("CreateItem", e);
    return std::nullopt;
}

// Stores a link unless an item with the same urlMd5 is already there. The search goes by digest
// because szUrl holds scrambled text. A match is reported as kAddLinkExists with the stored item's
// uuid, and that item's title and browser stay as they are. The result starts as kAddLinkFailed,
// which is what the returns before the database work hand back.
AddLinkResult ItemStore::AddLinkItem(std::string_view title, std::string_view address, int browser) try {
    AddLinkResult result;
    if (title.empty() && address.empty()) {
        WriteFailed("the link has neither a title nor an address");
        return result;
    }
    // From here on the title is not empty: a bare address serves as its own title, in the form it
    // was given.
    if (title.empty())
        title = address;
    const std::string contentKey = ContentKey();
    auto db = ConnectForWrite();
    if (!db)
        return result;

    const std::string plainTitle = CutText(title, items::kTitleLimit);
    const NormalisedUrl url = items::LinkAddress(address);
    try {
        // A title without an address has no urlMd5; searching for the empty value would match any
        // other item without an address.
        if (!url.stored.empty() && !url.urlMd5.empty()) {
            // Items in the trash and conflict copies count: the link is stored all the same.
            CppSQLite3Statement find = db->compileStatement("SELECT szUuid FROM vk_item WHERE szUrlMd5=?;");
            find.bind(1, url.urlMd5);
            CppSQLite3Query q = find.execQuery();
            if (!q.eof()) {
                result.result = kAddLinkExists;
                result.uuid = q.getStringField(0);
                return result;
            }
        }
        const std::string uuid = NewUuid();
        CppSQLite3Statement s = db->compileStatement(
            "INSERT INTO vk_item (szUuid,szTitle,szUrl,szTitleSort,szUrlSort,szWebsiteMd5,szUrlMd5,n8Browser) "
            "VALUES (?,?,?,?,?,?,?,?);");
        s.bind(1, uuid);
        s.bind(2, ScrambleText(plainTitle, contentKey));
        s.bind(3, ScrambleText(url.stored, contentKey));
        s.bind(4, MakeSortKey(plainTitle));
        s.bind(5, MakeSortKey(url.stored));
        s.bind(6, url.websiteMd5);
        s.bind(7, url.urlMd5);
        s.bind(8, browser);
        if (s.execDML() > 0) {
            result.result = kAddLinkAdded;
            result.uuid = uuid;
        } else {
            WriteFailed("the link was not added");
        }
    } catch (const CppSQLite3Exception& e) {
        WriteFailed(e);
        // The search may already have set kAddLinkExists when reading the uuid throws, so the
        // result goes back to kAddLinkFailed with no uuid.
        result = AddLinkResult{};
    }
    return result;
} catch (const std::exception& e) {
    WriteFailed("AddLinkItem", e);
    return AddLinkResult{};
}

namespace {

// The item-row half of UpdateItem: one UPDATE naming exactly the columns the change sets.
struct ItemRowUpdate {
    // The placeholders stand in a fixed order: first the numbers, then the texts, then the uuid,
    // which UpdateItem binds itself.
    std::string sql;
    std::vector<int> numbers;
    std::vector<std::string> texts;
};

// Appends each column and its value in step, number columns before text columns, because
// UpdateItem binds the two lists one after the other. A change with browser 2 and title "A" adds
// ",n8Browser=?,szTitle=?,szTitleSort=?", with 2 in `numbers` and the scrambled title and its sort
// key in `texts`; the uuid then becomes parameter 4.
std::optional<ItemRowUpdate> BuildItemRowUpdate(const ItemChange& c, const std::string& contentKey) {
    ItemRowUpdate u;
    u.sql = "UPDATE vk_item SET bSynced=0,nUpdateTime=strftime('%s','now')";
    const std::pair<int32_t, const char*> numbers[] = {
        {c.state, "n8State"}, {c.browser, "n8Browser"}, {c.pasteKey, "n8PasteKey"}, {c.openUrlKey, "n8OpenUrlKey"}};
    for (const auto& [value, column] : numbers) {
        // Negative means not given. 0 is a value and is written, so a pasteKey of 0 takes the
        // shortcut key away.
        if (value < 0)
            continue;
        u.sql += std::string(",") + column + "=?";
        u.numbers.push_back(value);
    }
    // A text counts as given when the optional holds one, even an empty one, which then replaces
    // what is stored.
    if (const auto& title = c.text(ItemChange::Title)) {
        const std::string plain = CutText(*title, items::kTitleLimit);
        u.sql += ",szTitle=?,szTitleSort=?";
        u.texts.push_back(ScrambleText(plain, contentKey));
        u.texts.push_back(MakeSortKey(plain));
    }
    if (const auto& address = c.text(ItemChange::Url)) {
        const NormalisedUrl url = items::LinkAddress(*address);
        // These four columns describe one address and are replaced together; with old digests
        // beside a new szUrl, AddLinkItem and FindWebsiteLogin would go on matching the former
        // address.
        u.sql += ",szUrl=?,szUrlSort=?,szWebsiteMd5=?,szUrlMd5=?";
        u.texts.push_back(ScrambleText(url.stored, contentKey));
        u.texts.push_back(MakeSortKey(url.stored));
        u.texts.push_back(url.websiteMd5);
        u.texts.push_back(url.urlMd5);
    }
    if (const auto& tags = c.text(ItemChange::Tags)) {
        u.sql += ",szTags=?";
        u.texts.push_back(ScrambleText(CutText(*tags, items::kTagsLimit), contentKey));
    }
    // Without this check a change of contents alone, or of nothing, would still run an UPDATE that
    // does no more than stamp the row with a new time.
    if (u.numbers.empty() && u.texts.empty())
        return std::nullopt;
    u.sql += " WHERE szUuid=?;";
    return u;
}

// The content half: login, password and doc enciphered under `key`, as an INSERT when the
// item has no vk_doc row yet, else as an UPDATE of just those columns.
int WriteContent(CppSQLite3DB& db, const ItemChange& c, const std::string& uuid, const std::string& key,
                 bool hasDocRow) {
    const auto& login = c.text(ItemChange::Login);
    const auto& password = c.text(ItemChange::Password);
    const auto& doc = c.text(ItemChange::Doc);
    // The two lists grow in pairs, so the nth text belongs to the nth column in both statements
    // below. UpdateItem comes here only when at least one of the three texts is given, so they are
    // not empty.
    std::vector<std::string> texts;
    std::vector<const char*> columns;
    if (login) {
        columns.push_back("szLogin");
        // The last argument must match the one LoadItem gives DecipherField: false for login and
        // password, true for the note.
        texts.push_back(EncipherField(*login, key, false));
    }
    if (password) {
        columns.push_back("szPassword");
        texts.push_back(EncipherField(*password, key, false));
    }
    if (doc) {
        columns.push_back("szDoc");
        texts.push_back(EncipherField(*doc, key, true));
    }
    // Written only together with a doc. Negative (not given) becomes 0, so a new note without a
    // position also resets the stored one.
    const int firstVisible = c.firstVisibleChar < 0 ? 0 : c.firstVisibleChar;
    // Counts the bytes of the plain note, not of the enciphered text. UpdateItem has already
    // refused a doc above kMaxNoteBytes.
    const int docSize = doc ? static_cast<int>(doc->size()) : 0;

    std::string sql;
    if (!hasDocRow) {
        // A first login alone gives "INSERT INTO vk_doc (szUuid,szLogin) VALUES (?,?)"; a first
        // note alone gives the columns szUuid, szDoc, nFirstVisibleChar, nDocSize and four
        // placeholders. The binding below follows that order, uuid first.
        sql = "INSERT INTO vk_doc (szUuid";
        for (const char* col : columns)
            sql += std::string(",") + col;
        sql += doc ? ",nFirstVisibleChar,nDocSize) VALUES (?" : ") VALUES (?";
        for (size_t i = 0; i < texts.size(); ++i)
            sql += ",?";
        sql += doc ? ",?,?)" : ")";
        CppSQLite3Statement s = db.compileStatement(sql);
        int p = 1;
        s.bind(p++, uuid);
        for (const std::string& t : texts)
            s.bind(p++, t);
        if (doc) {
            s.bind(p++, firstVisible);
            s.bind(p++, docSize);
        }
        return s.execDML();
    }
    // Columns that are not given keep their stored text, which stays readable because `key` is the
    // one the item already uses. Here the uuid is bound last, as its placeholder stands in the
    // WHERE.
    sql = "UPDATE vk_doc SET bSynced=0";
    for (const char* col : columns)
        sql += std::string(",") + col + "=?";
    if (doc)
        sql += ",nFirstVisibleChar=?,nDocSize=?";
    sql += " WHERE szUuid=?;";
    CppSQLite3Statement s = db.compileStatement(sql);
    int p = 1;
    for (const std::string& t : texts)
        s.bind(p++, t);
    if (doc) {
        s.bind(p++, firstVisible);
        s.bind(p++, docSize);
    }
    s.bind(p++, uuid);
    return s.execDML();
}

} // namespace

// Checks the identifier and the note's size before connecting, then looks up the item, proves its
// password, writes the item row and writes the contents. The proof comes before the first write,
// so a refusal leaves both tables as they were. A change without contents skips the lookup and
// needs no item password, since title, address and tags are scrambled with the ContentKey.
bool ItemStore::UpdateItem(const ItemChange& change) try {
    const std::string uuid = change.uuid.str();
    if (!items::IsItemUuid(uuid)) {
        StoreTrace("UpdateItemData: invalid szUuid!\n");
        return WriteFailed("no such item");
    }
    // What could never be read back is not written.
    if (const auto& doc = change.text(ItemChange::Doc); doc && doc->size() > kMaxNoteBytes) {
        StoreTrace("UpdateItemData: the note is longer than the store keeps\n");
        return WriteFailed("the note is longer than the store keeps");
    }
    const std::string contentKey = ContentKey();
    auto db = ConnectForWrite();
    if (!db)
        return false;
    const bool contentGiven =
        change.text(ItemChange::Login) || change.text(ItemChange::Password) || change.text(ItemChange::Doc);
    // Has three states: empty when no statement ran, 0 when the last one matched no row, above 0
    // when it wrote one. The final message depends on telling the first two apart.
    std::optional<int> lastChanged;
    try {
        // The item row and the contents change together or not at all, under the password
        // check made in the same transaction.
        SqlTransaction transaction(*db);
        bool exists = false, hasDocRow = false;
        std::string checksum;
        if (contentGiven) {
            // The LEFT JOIN also returns an item that has no vk_doc row; its third column is then
            // null, which makes WriteContent insert instead of update.
            CppSQLite3Statement q =
                db->compileStatement("SELECT vk_item.szUuid as itemuuid,szChecksum,vk_doc.szUuid FROM vk_item "
                                     "LEFT JOIN vk_doc ON vk_item.szUuid=vk_doc.szUuid WHERE vk_item.szUuid=?;");
            q.bind(1, uuid);
            CppSQLite3Query r = q.execQuery();
            if (!r.eof()) {
                exists = true;
                checksum = r.getStringField(1);
                hasDocRow = !r.fieldIsNull(2);
            }
        }
        // A protected item's contents are written only under its own, proven password; a change
        // that brings contents with a wrong one is refused whole, not applied in part.
        const std::string itemPassword = change.text(ItemChange::ItemPassword).value_or("");
        // The checksum is still empty when no contents came or the item was not found; in both
        // cases `exists` is false and keeps WriteContent from running.
        const bool isProtected = items::HasVerifier(checksum);
        if (exists && isProtected && !CheckVerifier(checksum, itemPassword)) {
            StoreTrace("UpdateItemData: wrong item password, nothing written\n");
            return WriteFailed("the item password does not fit");
        }
        if (const auto row = BuildItemRowUpdate(change, contentKey)) {
            CppSQLite3Statement s = db->compileStatement(row->sql);
            int p = 1;
            for (const int n : row->numbers)
                s.bind(p++, n);
            for (const std::string& t : row->texts)
                s.bind(p++, t);
            s.bind(p, uuid);
            lastChanged = s.execDML();
        }
        // An unprotected item's contents go under the ContentKey whatever password came along,
        // or they could not be read back.
        if (exists)
            lastChanged = WriteContent(*db, change, uuid, isProtected ? itemPassword : contentKey, hasDocRow);
        transaction.Commit();
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
    // When both halves ran, the count is that of WriteContent. For a missing item, a title alone
    // runs an UPDATE that matches 0 rows, while a login alone runs no statement and leaves
    // lastChanged empty; contentGiven brings the second case to "no such item" as well.
    if (lastChanged.value_or(0) > 0)
        return true;
    // Nothing to change, or the item is gone (deleted, or another database is open now).
    return WriteFailed(lastChanged || contentGiven ? "no such item" : "nothing to change");
} catch (const std::exception& e) {
    WriteFailed("UpdateItem", e);
    return false;
}

// Wraps one text in an ItemChange and leaves the cutting, scrambling or enciphering to UpdateItem.
// `slot` is the index into ItemChange::texts. A missing text is refused, but an empty one is a
// real change. The item password matters only when the slot is the login, the password or the doc
// of a protected item.
bool ItemStore::SetItemText(int slot, std::string_view uuid, std::optional<std::string_view> text,
                            std::string_view itemPassword) try {
    if (slot < 0 || slot >= ItemChange::kTextSlots || !text)
        return WriteFailed("nothing to change");
    // The record's field would silently cut a longer identifier down to another item's.
    if (!items::IsItemUuid(uuid)) {
        StoreTrace("UpdateItemData: invalid szUuid!\n");
        return WriteFailed("no such item");
    }
    ItemChange change;
    change.uuid = uuid;
    change.texts[static_cast<size_t>(slot)] = std::string(*text);
    change.text(ItemChange::ItemPassword) = std::string(itemPassword);
    return UpdateItem(change);
} catch (const std::exception& e) {
    WriteFailed("SetItemText", e);
    return false;
}

// Stores `value` exactly as given: unlike UpdateItem, it neither cuts nor scrambles it, nor renews
// the columns derived from it. A caller that sets szTitle this way has to bring the text already
// scrambled and set szTitleSort in a call of its own.
bool ItemStore::SetField(std::string_view table, std::string_view column, std::string_view value,
                         std::string_view uuid) try {
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        // SetFieldOn answers false both for a refused name and for a uuid without a row, so one
        // message covers the two.
        return items::SetFieldOn(*db, table, column, value, uuid) || WriteFailed("no such row or column");
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("SetField", e);
    return false;
}

} // namespace velkin
