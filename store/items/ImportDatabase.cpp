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
#include "store/items/OrderedWork.h"
#include "store/records/Schema.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>
#include <thread>
#include <vector>

namespace velkin {
namespace {

// One item on its way: read with the source's stored texts and its new identifier and tree
// links, then turned into this database's stored forms by a worker.
struct ImportedItem {
    std::string uuid;
    int createTime = 0, docSize = 0, browser = 0, state = 0, openUrlKey = 0, pasteKey = 0;
    std::string checksum, title, tags, pwdTip, url, titleSort, urlSort, websiteMd5, urlMd5;
    std::string parent, previous;
    int children = 0, expand = 0, firstVisible = 0;
    std::string doc, login, password;
};

struct ImportedTag {
    std::string title;
    int counts = 0;
};

// The source's tags come as the first batch, its items after them.
struct Batch {
    std::vector<ImportedTag> tags;
    std::vector<ImportedItem> items;
};

// Small enough that a few batches in flight stay a few megabytes, large enough that handing
// them between threads costs nothing worth counting.
constexpr size_t kBatchItems = 512;
constexpr size_t kBatchesInFlight = 6;
// The new database's indexes on random identifiers are written all over: with SQLite's
// default cache of 2 MB their pages go out through the page cipher and come back again and
// again, which more than doubled the time of the writes. 32 MB holds them for 100,000 items;
// more only costs memory. (The source is read with the default: a larger cache did not help.)
constexpr const char* kWriteCache = "PRAGMA cache_size=-32768;";

// The rows in the order of their old identifiers, so that the new rows are laid out as
// before whatever order the source kept them in.
constexpr const char* kVersion6Items =
    "SELECT vk_item.szUuid,nCreateTime,nDocSize,n8Browser,n8State,n8OpenUrlKey,n8PasteKey,"
    "szChecksum,szTitle,szTags,szPwdTip,szUrl,szTitleSort,szUrlSort,szWebsiteMd5,szUrlMd5,"
    "szParentUuid,szPreviousUuid,nChildren,bExpand,"
    "nFirstVisibleChar,szDoc,szLogin,szPassword "
    "FROM vk_item "
    "LEFT JOIN vk_tree ON (vk_tree.szUuid=vk_item.szUuid) "
    "LEFT JOIN vk_doc ON (vk_doc.szUuid=vk_item.szUuid) "
    "WHERE n8Conflict<2 ORDER BY vk_item.szUuid;";

constexpr const char* kOlderItems =
    "SELECT vk_item.szUuid,nCreateTime,nDocSize,n8Browser,n8State,0 as n8OpenUrlKey, 0 as n8PasteKey,"
    "szChecksum,szTitle,szTags,szPwdTip,szUrl,"
    "szParentUuid,nChildren,"
    "nFirstVisibleChar,szDoc,"
    "szWebsiteMd5,szUrlMd5,szLogin,szPassword "
    "FROM vk_item "
    "LEFT JOIN vk_doc ON (vk_doc.szUuid=vk_item.szUuid) "
    "LEFT JOIN vk_link ON (vk_link.szUuid=vk_item.szUuid) "
    "WHERE n8Conflict<2 ORDER BY vk_item.szUuid;";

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
    // Contents of an unprotected item; a protected item's stay under its item password. A note
    // inflates no further than the size recorded with it allows.
    std::string Content(const std::string& stored, bool compress, int docSize = 0) const {
        return RekeyField(stored, from, to, compress, NoteSizeLimit(docSize, stored.size())).value_or(stored);
    }
    std::string TagTitle(const std::string& stored) const {
        // Older files kept tag titles as they were typed.
        return ScrambleText(older ? stored : ScrambleText(stored, from), to);
    }

    // A worker's share: every text of the batch in this database's stored forms.
    void Apply(Batch& batch) const {
        for (ImportedTag& t : batch.tags)
            t.title = TagTitle(t.title);
        for (ImportedItem& it : batch.items) {
            const std::string title = Plain(it.title);
            const std::string url = Plain(it.url);
            it.title = ScrambleText(title, to);
            it.url = ScrambleText(url, to);
            it.pwdTip = ScrambleText(Plain(it.pwdTip), to);
            it.tags = TagTitle(it.tags);
            if (older) {
                it.titleSort = MakeSortKey(title);
                it.urlSort = MakeSortKey(url);
            }
            if (!items::HasVerifier(it.checksum)) {
                it.doc = Content(it.doc, true, it.docSize);
                it.login = Content(it.login, false);
                it.password = Content(it.password, false);
            }
        }
    }
};

// The new identifier of each item of the source by its old one, in a sorted array: a hash
// map of a hundred thousand strings cost the reader more than the lookups need.
class NewIdentifiers {
public:
    void Add(std::string_view old) {
        if (!items::IsItemUuid(old))
            return;
        const std::string now = NewUuid();
        Pair& p = m_pairs.emplace_back();
        std::copy(old.begin(), old.end(), p.old.begin());
        std::copy(now.begin(), now.begin() + std::min(now.size(), p.now.size()), p.now.begin());
    }
    void Sort() {
        std::sort(m_pairs.begin(), m_pairs.end(), [](const Pair& a, const Pair& b) { return View(a.old) < View(b.old); });
    }
    // Nothing for an identifier that names no item of the source.
    std::string Find(std::string_view old) const {
        if (!items::IsItemUuid(old))
            return {};
        const auto found = std::lower_bound(m_pairs.begin(), m_pairs.end(), old,
                                            [](const Pair& p, std::string_view key) { return View(p.old) < key; });
        return found != m_pairs.end() && View(found->old) == old ? std::string(View(found->now)) : std::string();
    }

private:
    using Id = std::array<char, items::kUuidChars>;
    struct Pair {
        Id old{}, now{};
    };
    static std::string_view View(const Id& id) { return std::string_view(id.data(), id.size()); }
    std::vector<Pair> m_pairs;
};

// Reads the source for the workers: its tags, then its items in batches, each with its new
// identifier and its tree links translated to the new ones. Stops early when the work was
// cancelled. Runs on a thread of its own, with the source's connection to itself.
void ReadSource(CppSQLite3DB& source, bool older, items::OrderedWork<Batch, Batch>& work) {
    Batch first;
    {
        CppSQLite3Query q = source.execQuery(older ? "SELECT szTitle,(nNoteCounts+nLinkCounts) as nCounts FROM vk_tag"
                                                   : "SELECT szTitle,nCounts FROM vk_tag");
        for (; !q.eof(); q.nextRow())
            first.tags.push_back({q.getStringField(0), q.getIntField(1)});
    }
    if (!work.Submit(std::move(first)))
        return;

    NewIdentifiers newUuids;
    {
        CppSQLite3Query q = source.execQuery("SELECT szUuid FROM vk_item WHERE n8Conflict<2");
        for (; !q.eof(); q.nextRow())
            newUuids.Add(q.getStringField(0));
        newUuids.Sort();
    }
    auto translate = [&newUuids](std::string_view old) { return newUuids.Find(old); };

    CppSQLite3Query q = source.execQuery(older ? kOlderItems : kVersion6Items);
    auto col = [&q](const char* name) { return q.fieldIndex(name); };
    const int cUuid = col("szUuid"), cCreate = col("nCreateTime"), cDocSize = col("nDocSize"),
              cBrowser = col("n8Browser"), cState = col("n8State"), cOpen = col("n8OpenUrlKey"),
              cPaste = col("n8PasteKey"), cChecksum = col("szChecksum"), cTitle = col("szTitle"), cTags = col("szTags"),
              cTip = col("szPwdTip"), cUrl = col("szUrl"), cWebsite = col("szWebsiteMd5"), cUrlMd5 = col("szUrlMd5"),
              cParent = col("szParentUuid"), cChildren = col("nChildren"), cFirst = col("nFirstVisibleChar"),
              cDoc = col("szDoc"), cLogin = col("szLogin"), cPassword = col("szPassword");
    const int cTitleSort = older ? -1 : col("szTitleSort"), cUrlSort = older ? -1 : col("szUrlSort"),
              cPrevious = older ? -1 : col("szPreviousUuid"), cExpand = older ? -1 : col("bExpand");

    Batch batch;
    batch.items.reserve(kBatchItems);
    for (; !q.eof(); q.nextRow()) {
        ImportedItem& it = batch.items.emplace_back();
        const std::string old = q.getStringField(cUuid);
        it.uuid = translate(old);
        if (it.uuid.empty())
            it.uuid = NewUuid();
        it.createTime = q.getIntField(cCreate);
        it.docSize = q.getIntField(cDocSize);
        it.browser = q.getIntField(cBrowser);
        it.state = q.getIntField(cState);
        it.openUrlKey = q.getIntField(cOpen);
        it.pasteKey = q.getIntField(cPaste);
        it.checksum = q.getStringField(cChecksum);
        it.title = q.getStringField(cTitle);
        it.url = q.getStringField(cUrl);
        it.pwdTip = q.getStringField(cTip);
        it.tags = q.getStringField(cTags);
        if (!older) {
            it.titleSort = q.getStringField(cTitleSort);
            it.urlSort = q.getStringField(cUrlSort);
            it.previous = translate(q.getStringField(cPrevious));
            it.expand = q.getIntField(cExpand);
        }
        it.websiteMd5 = q.getStringField(cWebsite);
        it.urlMd5 = q.getStringField(cUrlMd5);
        it.parent = translate(q.getStringField(cParent));
        it.children = q.getIntField(cChildren);
        it.firstVisible = q.getIntField(cFirst);
        it.doc = q.getStringField(cDoc);
        it.login = q.getStringField(cLogin);
        it.password = q.getStringField(cPassword);
        if (batch.items.size() == kBatchItems) {
            if (!work.Submit(std::move(batch)))
                return;
            batch = Batch();
            batch.items.reserve(kBatchItems);
        }
    }
    if (!batch.items.empty())
        work.Submit(std::move(batch));
}

// The writes, on the one connection to this database.
class Writer {
public:
    explicit Writer(CppSQLite3DB& db)
        : m_bumpTag(db.compileStatement("UPDATE vk_tag SET nCounts=nCounts+1 WHERE szTitle=?")),
          m_insertTag(db.compileStatement("INSERT INTO vk_tag (szUuid,szTitle,nCounts) VALUES (?,?,?)")),
          m_item(db.compileStatement(
              "INSERT INTO vk_item (szUuid,nCreateTime,n8Browser,n8State,n8OpenUrlKey,n8PasteKey,"
              "szChecksum,szTitle,szTags,szPwdTip,szUrl,szTitleSort,szUrlSort,szWebsiteMd5,szUrlMd5) VALUES "
              " (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")),
          // The document's size travels with it; without it the note would count as empty.
          m_doc(db.compileStatement("INSERT INTO vk_doc (szUuid,nFirstVisibleChar,szDoc,szLogin,szPassword,nDocSize) "
                                    "VALUES (?,?,?,?,?,?)")),
          m_tree(db.compileStatement(
              "INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand) VALUES (?,?,?,?,?)")) {}

    void Write(const Batch& batch) {
        for (const ImportedTag& t : batch.tags)
            Write(t);
        for (const ImportedItem& it : batch.items)
            Write(it);
    }

private:
    // A tag already here counts the import once more; a new one comes with the source's count.
    void Write(const ImportedTag& t) {
        m_bumpTag.bind(1, t.title);
        if (m_bumpTag.execDML() > 0)
            return;
        m_insertTag.bind(1, NewUuid());
        m_insertTag.bind(2, t.title);
        m_insertTag.bind(3, t.counts);
        m_insertTag.execDML();
    }

    void Write(const ImportedItem& it) {
        m_item.bind(1, it.uuid);
        m_item.bind(2, it.createTime);
        m_item.bind(3, it.browser);
        m_item.bind(4, it.state);
        m_item.bind(5, it.openUrlKey);
        m_item.bind(6, it.pasteKey);
        m_item.bind(7, it.checksum);
        m_item.bind(8, it.title);
        m_item.bind(9, it.tags);
        m_item.bind(10, it.pwdTip);
        m_item.bind(11, it.url);
        m_item.bind(12, it.titleSort);
        m_item.bind(13, it.urlSort);
        m_item.bind(14, it.websiteMd5);
        m_item.bind(15, it.urlMd5);
        m_item.execDML();
        if (!it.doc.empty() || !it.login.empty() || !it.password.empty()) {
            m_doc.bind(1, it.uuid);
            m_doc.bind(2, it.firstVisible);
            m_doc.bind(3, it.doc);
            m_doc.bind(4, it.login);
            m_doc.bind(5, it.password);
            m_doc.bind(6, it.docSize);
            m_doc.execDML();
        }
        if (it.state != 2) {
            m_tree.bind(1, it.uuid);
            m_tree.bind(2, it.parent);
            m_tree.bind(3, it.previous);
            m_tree.bind(4, it.children);
            m_tree.bind(5, it.expand);
            m_tree.execDML();
        }
    }

    CppSQLite3Statement m_bumpTag, m_insertTag, m_item, m_doc, m_tree;
};

} // namespace

int ItemStore::ImportDatabase(const std::string& sourcePath, std::string_view sourcePassword) try {
    if (!IsOpen()) {
        WriteFailed("no database is open");
        return kImportNotOpen;
    }
    const std::string sourceKey = DeriveDbKey(sourcePassword);
    Rekey keys;
    keys.to = ContentKey();
    CppSQLite3DB source;
    try {
        source.open(sourcePath, PageCodecVfsName(), /*create=*/false);
        // The source may come from anywhere: its schema gets no say over this connection
        // (views or triggers reaching into pragma tables or functions with side effects), and
        // nothing may be written that would damage it.
        sqlite3_db_config(source.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        source.execDML("PRAGMA trusted_schema=OFF;");
        const int rc = source.key(sourceKey);
        // A key that does not decipher the file means a wrong password or no database of ours.
        if (rc == SQLITE_NOTADB) {
            WriteFailed("the source does not open with this password");
            return kImportUnreadable;
        }
        if (rc != SQLITE_OK || sourceKey.empty()) {
            WriteFailed("the source's key was refused");
            return kImportKeyRefused;
        }
        if (!source.tableExists("vk_user")) {
            WriteFailed("the source is no database of this program");
            return kImportNotOpen;
        }
        std::string serverKey;
        int version = 0;
        {
            CppSQLite3Query q = source.execQuery("SELECT szKeyFromServer,nClientDbVersion FROM vk_user");
            if (q.eof()) {
                WriteFailed("the source is no database of this program");
                return kImportUnreadable;
            }
            serverKey = q.getStringField(0);
            version = q.getIntField(1);
        }
        // A newer file may be laid out differently: it is not read as if it were ours.
        if (version > kDbVersion) {
            StoreTrace("ImportDatabase: the source was made by a newer version");
            WriteFailed("the source was made by a newer version");
            return kImportUnreadable;
        }
        keys.older = version < kDbVersion;
        const Fields fields = Snapshot();
        if (!fields.material) {
            WriteFailed("the program's key material is missing");
            return kImportKeyRefused;
        }
        keys.from = ContentKeyFromServerKey(serverKey, *fields.material, BuiltinDeployment().keySalt);
        source.execDML("BEGIN TRANSACTION;");
    } catch (const CppSQLite3Exception& e) {
        WriteFailed(e);
        return kImportUnreadable;
    }

    auto db = ConnectForWrite();
    if (!db)
        return kImportNotOpen;

    // Three stages at once: a thread reads the source, workers re-key what it read, and this
    // thread writes the results in the order they were read. Plain texts on both sides leave
    // the workers little to do.
    const size_t workers = keys.from.empty() && keys.to.empty() ? 1 : 2;
    items::OrderedWork<Batch, Batch> work(workers, kBatchesInFlight, [&keys](Batch& batch) {
        keys.Apply(batch);
        return std::move(batch);
    });
    bool readFailed = false;
    std::optional<CppSQLite3Exception> readError; // read once the reader is joined
    std::thread reader([&] {
        try {
            ReadSource(source, keys.older, work);
            source.execDML("COMMIT TRANSACTION;");
        } catch (const CppSQLite3Exception& e) {
            readError = e; // traced with the failure of the import
            readFailed = true;
        } catch (const std::exception& e) {
            StoreTrace(std::string("ImportDatabase: reading the source failed: ") + e.what());
            readFailed = true;
        }
        if (readFailed)
            work.Cancel();
        work.Close();
    });
    // However this thread leaves, the reader stops and is waited for before the source closes.
    struct StopReader {
        items::OrderedWork<Batch, Batch>& work;
        std::thread& reader;
        ~StopReader() {
            if (reader.joinable()) {
                work.Cancel();
                reader.join();
            }
        }
    } stopReader{work, reader};

    bool written = false;
    try {
        db->execDML(kWriteCache);
        SqlTransaction transaction(*db);
        Writer writer(*db);
        while (auto batch = work.Next())
            writer.Write(*batch);
        // Nothing is committed before the source is read to its end: a failure there adds
        // nothing, and a file importing itself must have given up its read lock.
        reader.join();
        if (!readFailed) {
            transaction.Commit();
            written = true;
        } else if (readError) {
            WriteFailed(*readError);
        } else {
            WriteFailed("the source could not be read");
        }
    } catch (const CppSQLite3Exception& e) {
        WriteFailed(e);
    }
    return written ? kImportOk : kImportUnreadable;
} catch (const std::exception& e) {
    WriteFailed("ImportDatabase", e);
    return kImportUnreadable;
}

} // namespace velkin
