// Importing every item of another Velkin database file: new identifiers, tree links translated
// to them, and every text re-keyed for this database.

#include "config/Deployment.h"
#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/codec/PageCodecVfs.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "store/items/ItemSql.h"
#include "store/records/Schema.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace velkin {
namespace {

// One item as it will be written here: texts already in this database's stored forms, tree
// links still the source's.
struct ImportedItem {
    std::string oldUuid;
    int createTime = 0, docSize = 0, browser = 0, state = 0, openUrlKey = 0, pasteKey = 0;
    std::string checksum, title, tags, pwdTip, url, titleSort, urlSort, websiteMd5, urlMd5;
    std::string parent, previous;
    int children = 0, expand = 0, firstVisible = 0;
    std::string doc, login, password;
};

struct ImportedTag {
    std::string title; // stored form for this database
    int counts = 0;
};

constexpr const char* kVersion6Items =
    "SELECT vk_item.szUuid,nCreateTime,nDocSize,n8Browser,n8State,n8OpenUrlKey,n8PasteKey,"
    "szChecksum,szTitle,szTags,szPwdTip,szUrl,szTitleSort,szUrlSort,szWebsiteMd5,szUrlMd5,"
    "szParentUuid,szPreviousUuid,nChildren,bExpand,"
    "nFirstVisibleChar,szDoc,szLogin,szPassword "
    "FROM vk_item "
    "LEFT JOIN vk_tree ON (vk_tree.szUuid=vk_item.szUuid) "
    "LEFT JOIN vk_doc ON (vk_doc.szUuid=vk_item.szUuid) "
    "WHERE n8Conflict<2;";

constexpr const char* kOlderItems =
    "SELECT vk_item.szUuid,nCreateTime,nDocSize,n8Browser,n8State,0 as n8OpenUrlKey, 0 as n8PasteKey,"
    "szChecksum,szTitle,szTags,szPwdTip,szUrl,"
    "szParentUuid,nChildren,"
    "nFirstVisibleChar,szDoc,"
    "szWebsiteMd5,szUrlMd5,szLogin,szPassword "
    "FROM vk_item "
    "LEFT JOIN vk_doc ON (vk_doc.szUuid=vk_item.szUuid) "
    "LEFT JOIN vk_link ON (vk_link.szUuid=vk_item.szUuid) "
    "WHERE n8Conflict<2;";

// The keys of both sides: the source's content key and this database's.
struct Rekey {
    std::string from;
    std::string to;
    bool older = false;

    // Titles, addresses and tips: scrambled in version 6, enciphered in older files. A text
    // that does not decipher is kept as stored rather than dropped.
    std::string Plain(const std::string& stored) const {
        if (!older)
            return ScrambleText(stored, from);
        return TryDecipherField(stored, from, false).value_or(stored);
    }
    // Contents of an unprotected item; a protected item's stay under its item password.
    std::string Content(const std::string& stored, bool compress) const {
        const auto plain = TryDecipherField(stored, from, compress);
        return plain ? EncipherField(*plain, to, compress) : stored;
    }
};

std::vector<ImportedItem> ReadItems(CppSQLite3DB& source, const Rekey& keys) {
    std::vector<ImportedItem> items;
    CppSQLite3Query q = source.execQuery(keys.older ? kOlderItems : kVersion6Items);
    auto col = [&q](const char* name) { return q.fieldIndex(name); };
    const int cUuid = col("szUuid"), cCreate = col("nCreateTime"), cDocSize = col("nDocSize"),
              cBrowser = col("n8Browser"), cState = col("n8State"), cOpen = col("n8OpenUrlKey"),
              cPaste = col("n8PasteKey"), cChecksum = col("szChecksum"), cTitle = col("szTitle"), cTags = col("szTags"),
              cTip = col("szPwdTip"), cUrl = col("szUrl"), cWebsite = col("szWebsiteMd5"), cUrlMd5 = col("szUrlMd5"),
              cParent = col("szParentUuid"), cChildren = col("nChildren"), cFirst = col("nFirstVisibleChar"),
              cDoc = col("szDoc"), cLogin = col("szLogin"), cPassword = col("szPassword");
    const int cTitleSort = keys.older ? -1 : col("szTitleSort"), cUrlSort = keys.older ? -1 : col("szUrlSort"),
              cPrevious = keys.older ? -1 : col("szPreviousUuid"), cExpand = keys.older ? -1 : col("bExpand");

    for (; !q.eof(); q.nextRow()) {
        ImportedItem it;
        it.oldUuid = q.getStringField(cUuid);
        it.createTime = q.getIntField(cCreate);
        it.docSize = q.getIntField(cDocSize);
        it.browser = q.getIntField(cBrowser);
        it.state = q.getIntField(cState);
        it.openUrlKey = q.getIntField(cOpen);
        it.pasteKey = q.getIntField(cPaste);
        it.checksum = q.getStringField(cChecksum);
        const std::string title = keys.Plain(q.getStringField(cTitle));
        const std::string url = keys.Plain(q.getStringField(cUrl));
        it.title = ScrambleText(title, keys.to);
        it.url = ScrambleText(url, keys.to);
        it.pwdTip = ScrambleText(keys.Plain(q.getStringField(cTip)), keys.to);
        // Older files kept the tag list as it was typed.
        const std::string tags = q.getStringField(cTags);
        it.tags = ScrambleText(keys.older ? tags : ScrambleText(tags, keys.from), keys.to);
        it.titleSort = keys.older ? MakeSortKey(title) : q.getStringField(cTitleSort);
        it.urlSort = keys.older ? MakeSortKey(url) : q.getStringField(cUrlSort);
        it.websiteMd5 = q.getStringField(cWebsite);
        it.urlMd5 = q.getStringField(cUrlMd5);
        it.parent = q.getStringField(cParent);
        it.previous = keys.older ? std::string() : q.getStringField(cPrevious);
        it.children = q.getIntField(cChildren);
        it.expand = keys.older ? 0 : q.getIntField(cExpand);
        it.firstVisible = q.getIntField(cFirst);
        it.doc = q.getStringField(cDoc);
        it.login = q.getStringField(cLogin);
        it.password = q.getStringField(cPassword);
        if (!items::HasVerifier(it.checksum)) {
            it.doc = keys.Content(it.doc, true);
            it.login = keys.Content(it.login, false);
            it.password = keys.Content(it.password, false);
        }
        items.push_back(std::move(it));
    }
    return items;
}

std::vector<ImportedTag> ReadTags(CppSQLite3DB& source, const Rekey& keys) {
    std::vector<ImportedTag> tags;
    CppSQLite3Query q = source.execQuery(keys.older ? "SELECT szTitle,(nNoteCounts+nLinkCounts) as nCounts FROM vk_tag"
                                                    : "SELECT szTitle,nCounts FROM vk_tag");
    for (; !q.eof(); q.nextRow()) {
        const std::string stored = q.getStringField(0);
        tags.push_back(
            {ScrambleText(keys.older ? stored : ScrambleText(stored, keys.from), keys.to), q.getIntField(1)});
    }
    return tags;
}

void WriteTags(CppSQLite3DB& db, const std::vector<ImportedTag>& tags) {
    CppSQLite3Statement bump = db.compileStatement("UPDATE vk_tag SET nCounts=nCounts+1 WHERE szTitle=?");
    CppSQLite3Statement insert = db.compileStatement("INSERT INTO vk_tag (szUuid,szTitle,nCounts) VALUES (?,?,?)");
    for (const ImportedTag& t : tags) {
        bump.bind(1, t.title);
        if (bump.execDML() > 0)
            continue;
        insert.bind(1, NewUuid());
        insert.bind(2, t.title);
        insert.bind(3, t.counts);
        insert.execDML();
    }
}

void WriteItems(CppSQLite3DB& db, std::vector<ImportedItem>& items) {
    std::sort(items.begin(), items.end(),
              [](const ImportedItem& a, const ImportedItem& b) { return a.oldUuid < b.oldUuid; });
    std::unordered_map<std::string, std::string> newUuids;
    newUuids.reserve(items.size());
    std::vector<std::string> assigned;
    assigned.reserve(items.size());
    for (const ImportedItem& it : items) {
        assigned.push_back(NewUuid());
        if (items::IsItemUuid(it.oldUuid))
            newUuids.emplace(it.oldUuid, assigned.back());
    }
    auto translate = [&newUuids](const std::string& old) {
        if (!items::IsItemUuid(old))
            return std::string();
        const auto found = newUuids.find(old);
        return found == newUuids.end() ? std::string() : found->second;
    };

    CppSQLite3Statement item = db.compileStatement(
        "INSERT INTO vk_item (szUuid,nCreateTime,n8Browser,n8State,n8OpenUrlKey,n8PasteKey,"
        "szChecksum,szTitle,szTags,szPwdTip,szUrl,szTitleSort,szUrlSort,szWebsiteMd5,szUrlMd5) VALUES "
        " (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The document's size travels with it; without it the note would count as empty.
    CppSQLite3Statement doc = db.compileStatement(
        "INSERT INTO vk_doc (szUuid,nFirstVisibleChar,szDoc,szLogin,szPassword,nDocSize) VALUES (?,?,?,?,?,?)");
    CppSQLite3Statement tree = db.compileStatement(
        "INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand) VALUES (?,?,?,?,?)");
    for (size_t i = 0; i < items.size(); ++i) {
        const ImportedItem& it = items[i];
        const std::string& uuid = assigned[i];
        item.bind(1, uuid);
        item.bind(2, it.createTime);
        item.bind(3, it.browser);
        item.bind(4, it.state);
        item.bind(5, it.openUrlKey);
        item.bind(6, it.pasteKey);
        item.bind(7, it.checksum);
        item.bind(8, it.title);
        item.bind(9, it.tags);
        item.bind(10, it.pwdTip);
        item.bind(11, it.url);
        item.bind(12, it.titleSort);
        item.bind(13, it.urlSort);
        item.bind(14, it.websiteMd5);
        item.bind(15, it.urlMd5);
        item.execDML();
        if (!it.doc.empty() || !it.login.empty() || !it.password.empty()) {
            doc.bind(1, uuid);
            doc.bind(2, it.firstVisible);
            doc.bind(3, it.doc);
            doc.bind(4, it.login);
            doc.bind(5, it.password);
            doc.bind(6, it.docSize);
            doc.execDML();
        }
        if (it.state != 2) {
            tree.bind(1, uuid);
            tree.bind(2, translate(it.parent));
            tree.bind(3, translate(it.previous));
            tree.bind(4, it.children);
            tree.bind(5, it.expand);
            tree.execDML();
        }
    }
}

} // namespace

int ItemStore::ImportDatabase(const std::string& sourcePath, std::string_view sourcePassword) {
    if (!IsOpen())
        return kImportNotOpen;
    const std::string sourceKey = DeriveDbKey(sourcePassword);
    Rekey keys;
    keys.to = ContentKey();
    std::vector<ImportedItem> items;
    std::vector<ImportedTag> tags;
    try {
        CppSQLite3DB source;
        source.open(sourcePath, PageCodecVfsName(), /*create=*/false);
        const int rc = source.key(sourceKey);
        // A key that does not decipher the file means a wrong password or no database of ours.
        if (rc == SQLITE_NOTADB)
            return kImportUnreadable;
        if (rc != SQLITE_OK || sourceKey.empty())
            return kImportKeyRefused;
        if (!source.tableExists("vk_user"))
            return kImportNotOpen;
        std::string serverKey;
        int version = 0;
        {
            CppSQLite3Query q = source.execQuery("SELECT szKeyFromServer,nClientDbVersion FROM vk_user");
            if (q.eof())
                return kImportUnreadable;
            serverKey = q.getStringField(0);
            version = q.getIntField(1);
        }
        // A newer file may be laid out differently: it is not read as if it were ours.
        if (version > kDbVersion) {
            StoreTrace("ImportDatabase: the source was made by a newer version");
            return kImportUnreadable;
        }
        keys.older = version < kDbVersion;
        const Fields fields = Snapshot();
        if (!fields.material)
            return kImportKeyRefused;
        keys.from = ContentKeyFromServerKey(serverKey, *fields.material, BuiltinDeployment().keySalt);
        source.execDML("BEGIN TRANSACTION;");
        items = ReadItems(source, keys);
        tags = ReadTags(source, keys);
        source.execDML("COMMIT TRANSACTION;");
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return kImportUnreadable;
    }

    auto db = Connect();
    if (!db)
        return kImportNotOpen;
    try {
        items::Transaction transaction(*db);
        WriteTags(*db, tags);
        WriteItems(*db, items);
        transaction.Commit();
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return kImportUnreadable;
    }
    return kImportOk;
}

} // namespace velkin
