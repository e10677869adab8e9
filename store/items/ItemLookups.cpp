// Reading single items: the whole item for the editor, the login of the current website and
// the link or note behind a shortcut key.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

namespace velkin {
namespace {

// A stored title, address, tag list or tip in plain text; when that comes out empty the
// stored text is the best there is.
std::string Unscramble(const std::string& stored, const std::string& contentKey) {
    std::string plain = ScrambleText(stored, contentKey);
    return plain.empty() ? stored : plain;
}

} // namespace

std::optional<ItemDetail> ItemStore::LoadItem(std::string_view uuid, std::string_view itemPassword) const try {
    if (!items::IsItemUuid(uuid))
        return std::nullopt;
    const std::string contentKey = ContentKey();
    auto db = Connect();
    if (!db)
        return std::nullopt;
    try {
        CppSQLite3Statement s = db->compileStatement(
            "SELECT n8Conflict,nCreateTime,nUpdateTime,vk_item.bSynced,n8Browser,n8State,n8OpenUrlKey,n8PasteKey,"
            "szTitle,szUrl,szPwdTip,szTags,szChecksum,nFirstVisibleChar,nDocSize,szDoc,szLogin,szPassword,nChildren,"
            "bExpand FROM vk_item  LEFT JOIN vk_doc ON vk_item.szUuid=vk_doc.szUuid  "
            "LEFT JOIN vk_tree ON vk_item.szUuid=vk_tree.szUuid  WHERE vk_item.szUuid=? LIMIT 1;");
        s.bind(1, uuid);
        CppSQLite3Query q = s.execQuery();
        if (q.eof())
            return std::nullopt;
        ItemDetail d;
        d.uuid = uuid;
        d.conflict = static_cast<uint8_t>(q.getIntField(0));
        d.created = q.getIntField(1);
        d.updated = q.getIntField(2);
        d.synced = static_cast<uint8_t>(q.getIntField(3));
        d.browser = static_cast<uint8_t>(q.getIntField(4));
        d.state = static_cast<uint8_t>(q.getIntField(5));
        d.openUrlKey = static_cast<uint8_t>(q.getIntField(6));
        d.pasteKey = static_cast<uint8_t>(q.getIntField(7));
        d.title = Unscramble(q.getStringField(8), contentKey);
        d.url = Unscramble(q.getStringField(9), contentKey);
        d.pwdTip = Unscramble(q.getStringField(10), contentKey);
        d.tags = Unscramble(q.getStringField(11), contentKey);
        const std::string checksum = q.getStringField(12);
        d.checksum = checksum;
        d.children = q.getIntField(18);

        const bool isProtected = items::HasVerifier(checksum);
        if (isProtected && !CheckVerifier(checksum, itemPassword)) {
            d.unlocked = 0;
            return d;
        }
        const std::string key(isProtected ? itemPassword : std::string_view(contentKey));
        d.firstVisibleChar = q.getIntField(13);
        d.docSize = q.getIntField(14);
        const std::string storedDoc = q.getStringField(15);
        d.doc = DecipherField(storedDoc, key, true, NoteSizeLimit(d.docSize, storedDoc.size()));
        d.login = DecipherField(q.getStringField(16), key, false);
        d.password = DecipherField(q.getStringField(17), key, false);
        d.unlocked = 1;
        return d;
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return std::nullopt;
    }
} catch (const std::exception& e) {
    TraceFailure("LoadItem", e);
    return std::nullopt;
}

std::optional<std::string> ItemStore::FindWebsiteLogin(std::string_view address, bool wantPassword) const try {
    if (address.empty())
        return std::nullopt;
    // Without a web address there is no website: an empty digest would match unrelated items.
    const std::string website = items::LinkAddress(address).websiteMd5;
    if (website.empty())
        return std::nullopt;
    const std::string contentKey = ContentKey();
    auto db = Connect();
    if (!db)
        return std::nullopt;
    try {
        // Only live items that hold what is asked, the most recently changed first (the later
        // stored one when two changed in the same second). Items in the trash and conflict
        // copies are old versions of a login, not the one to use.
        CppSQLite3Statement s = db->compileStatement(
            std::string("SELECT szChecksum,szLogin,szPassword FROM vk_item,vk_doc WHERE vk_item.szWebsiteMd5 =? "
                        "AND vk_item.szUuid=vk_doc.szUuid AND n8State<2 AND n8Conflict<2 AND ") +
            (wantPassword ? "szPassword" : "szLogin") + "<>'' ORDER BY nUpdateTime DESC,vk_item.rowid DESC LIMIT 1");
        s.bind(1, website);
        CppSQLite3Query q = s.execQuery();
        // A protected first match gives nothing: its login is not to be handed out unasked.
        if (q.eof() || items::HasVerifier(q.getStringField(0)))
            return std::nullopt;
        const std::string plain = DecipherField(q.getStringField(wantPassword ? 2 : 1), contentKey, false);
        return items::CutText(plain, 255);
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return std::nullopt;
    }
} catch (const std::exception& e) {
    TraceFailure("FindWebsiteLogin", e);
    return std::nullopt;
}

std::optional<ShortcutItem> ItemStore::GetShortcutItem(int kind, int key) const try {
    // Key 0 means "no key": it would find any item that has none.
    if (key < 1 || key > 10 || (kind != kShortcutOpenLink && kind != kShortcutPasteNote))
        return std::nullopt;
    const std::string contentKey = ContentKey();
    auto db = Connect();
    if (!db)
        return std::nullopt;
    try {
        ShortcutItem item;
        if (kind == kShortcutOpenLink) {
            CppSQLite3Statement s = db->compileStatement(
                "SELECT n8Browser,szUrl FROM vk_item WHERE n8OpenUrlKey=? AND n8Conflict<2 LIMIT 1;");
            s.bind(1, key);
            CppSQLite3Query q = s.execQuery();
            if (q.eof() || q.getStringField(1).empty())
                return std::nullopt;
            item.browser = q.getIntField(0);
            item.address = ScrambleText(q.getStringField(1), contentKey);
            return item;
        }
        CppSQLite3Statement s = db->compileStatement(
            "SELECT vk_item.szChecksum,vk_doc.szDoc,vk_doc.nDocSize FROM vk_item,vk_doc WHERE vk_item.n8PasteKey=? "
            "AND n8Conflict<2 AND vk_doc.szUuid=vk_item.szUuid LIMIT 1;");
        s.bind(1, key);
        CppSQLite3Query q = s.execQuery();
        if (q.eof() || !q.getStringField(0).empty())
            return std::nullopt;
        const std::string storedDoc = q.getStringField(1);
        item.doc = DecipherField(storedDoc, contentKey, true, NoteSizeLimit(q.getInt64Field(2), storedDoc.size()));
        return item;
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return std::nullopt;
    }
} catch (const std::exception& e) {
    TraceFailure("GetShortcutItem", e);
    return std::nullopt;
}

} // namespace velkin
