/*
 * Moves rows between the local database and a sync run. ReadLocalData gathers unsynchronised rows
 * into an upload batch, EncodeForKey re-encodes that batch for a first binding, and
 * DropWhatServerSends removes rows the server sends itself. LocalApply writes the other way:
 * server blocks into the tables, acknowledgements into bSynced. In a binding run BindServerKey has
 * to come before those writes, because it encodes the rows it finds stored and acknowledgements
 * are matched against encoded text. LocalApply opens no transaction, so its caller must hold one
 * for the steps to stand or fall together.
 */
#include "sync/client/LocalSync.h"

#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/ScrambleText.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Query.h"
#include "store/sql/CppSQLite3Statement.h"
#include "store/sql/Transaction.h"

#include <unordered_map>
#include <unordered_set>

namespace velkin::sync {
namespace {

uint32_t U32(const CppSQLite3Query& q, int field) {
    return static_cast<uint32_t>(q.getInt64Field(field));
}
uint8_t U8(const CppSQLite3Query& q, int field) {
    return static_cast<uint8_t>(q.getIntField(field));
}

void Bind(CppSQLite3Statement& s, int at, uint32_t v) {
    // Widening picks one overload, since uint32_t converts equally well to int and long long, and
    // keeps large values positive: 3000000000 as an int would be stored as -1294967296.
    s.bind(at, static_cast<long long>(v));
}

template <class Rows> std::unordered_set<std::string> Ids(const Rows& rows) {
    std::unordered_set<std::string> ids;
    for (const auto& row : rows)
        ids.insert(row.szUuid);
    return ids;
}

template <class Rows, class Keep> void KeepOnly(Rows& rows, Keep keep) {
    std::erase_if(rows, [&](const auto& row) { return !keep(row); });
}

} // namespace

void ReadLocalData(CppSQLite3DB& db, LocalData& data) {
    data = LocalData{};
    // Small indexes of the unsynchronised rows, made once per database: without them every run
    // reads (and deciphers) every page of every table to find the few rows that changed.
    db.execDML("CREATE INDEX IF NOT EXISTS vk_item_unsynced ON vk_item(szUuid) WHERE bSynced=0;"
               "CREATE INDEX IF NOT EXISTS vk_doc_unsynced ON vk_doc(szUuid) WHERE bSynced=0;"
               "CREATE INDEX IF NOT EXISTS vk_tree_unsynced ON vk_tree(szUuid) WHERE bSynced=0;"
               "CREATE INDEX IF NOT EXISTS vk_tag_unsynced ON vk_tag(szUuid) WHERE bSynced=0;");
    // The transaction gives the selects below one view of the database, so an item and its
    // document cannot come from different moments. It begins after the indexes are made, and q,
    // declared later, is destroyed before the rollback if a select throws.
    SqlTransaction read(db);
    // The bSynced=0 term is what lets SQLite use the partial index made above, so it must stay in
    // this form. n8Conflict=2 marks the local copies written by MakeConflictCopy, which are kept
    // out of the upload. The column order fixes the indexes 0 to 12 used in the loop.
    CppSQLite3Query q = db.execQuery(
        "SELECT szUuid,nCreateTime,n8State,n8Browser,szUrl,szTitle,szTags,szPwdTip,szChecksum,szTitleSort,"
        "szUrlSort,n8OpenUrlKey,n8PasteKey FROM vk_item WHERE bSynced=0 AND n8Conflict<2 ORDER BY szUuid;");
    for (; !q.eof(); q.nextRow()) {
        ItemRecord r;
        r.szUuid = q.getStringField(0);
        r.nCreateTime = U32(q, 1);
        r.n8State = U8(q, 2);
        r.n8Browser = U8(q, 3);
        r.szUrl = q.getStringField(4);
        r.szTitle = q.getStringField(5);
        r.szTags = q.getStringField(6);
        r.szPwdTip = q.getStringField(7);
        r.szChecksum = q.getStringField(8);
        r.szTitleSort = q.getStringField(9);
        r.szUrlSort = q.getStringField(10);
        r.n8OpenUrlKey = U8(q, 11);
        r.n8PasteKey = U8(q, 12);
        data.upload.items.push_back(std::move(r));
    }
    // The subquery gives NULL when no item has this szUuid, and NULL does not pass WHERE, so a
    // document without its item stays out of the upload, as does one that belongs to a conflict
    // copy.
    q = db.execQuery("SELECT d.szUuid,d.nFirstVisibleChar,d.nDocSize,d.szDoc,d.szLogin,d.szPassword FROM vk_doc d "
                     "WHERE d.bSynced=0 AND (SELECT n8Conflict<2 FROM vk_item i WHERE i.szUuid=d.szUuid) "
                     "ORDER BY d.szUuid;");
    for (; !q.eof(); q.nextRow()) {
        DocRecord r;
        r.szUuid = q.getStringField(0);
        r.nFirstVisibleChar = U32(q, 1);
        r.nDocSize = U32(q, 2);
        r.szDoc = q.getStringField(3);
        r.szLogin = q.getStringField(4);
        r.szPassword = q.getStringField(5);
        data.upload.docs.push_back(std::move(r));
    }
    // Same test as for documents, with n8State<2 added: an item in state 2 or above may upload its
    // own row and document but not its tree position.
    q = db.execQuery("SELECT t.szUuid,t.szParentUuid,t.szPreviousUuid,t.nChildren,t.bExpand FROM vk_tree t "
                     "WHERE t.bSynced=0 AND (SELECT n8Conflict<2 AND n8State<2 FROM vk_item i "
                     "WHERE i.szUuid=t.szUuid) ORDER BY t.szUuid;");
    for (; !q.eof(); q.nextRow()) {
        TreeRecord r;
        r.szUuid = q.getStringField(0);
        r.szParentUuid = q.getStringField(1);
        r.szPreviousUuid = q.getStringField(2);
        r.nChildren = U32(q, 3);
        r.bExpand = U8(q, 4);
        data.upload.tree.push_back(std::move(r));
    }
    q = db.execQuery("SELECT szUuid,szTitle,nCounts FROM vk_tag WHERE bSynced=0 ORDER BY szUuid;");
    for (; !q.eof(); q.nextRow()) {
        TagRecord r;
        r.szUuid = q.getStringField(0);
        r.szTitle = q.getStringField(1);
        r.nCounts = U32(q, 2);
        data.upload.tags.push_back(std::move(r));
    }
    // n8DataType=2 is evaluated to 0 or 1 before DISTINCT applies. Rows (A,0), (A,1) and (A,2)
    // therefore give A once under deletedItems and once under deletedTags.
    q = db.execQuery("SELECT DISTINCT szUuid,n8DataType=2 FROM vk_deleted ORDER BY szUuid;");
    for (; !q.eof(); q.nextRow())
        (q.getIntField(1) ? data.upload.deletedTags : data.upload.deletedItems).push_back(q.getStringField(0));
    q = db.execQuery("SELECT szKeyFromServer,szNotebookUuid,nClientDbVersion,nLastSyncTime FROM vk_user WHERE id=1;");
    if (!q.eof()) {
        data.keyFromServer = q.getStringField(0);
        data.notebookUuid = q.getStringField(1);
        data.version = U32(q, 2);
        data.lastSyncTime = U32(q, 3);
    }
    // Needed only to encode the rows when a first sync binds the database.
    if (data.keyFromServer.empty()) {
        // A non-empty szChecksum marks an item whose document EncodeForKey leaves as it is.
        // BindServerKey applies the same test to the stored rows, and the two must agree.
        q = db.execQuery("SELECT szUuid FROM vk_item WHERE szChecksum<>'';");
        for (; !q.eof(); q.nextRow())
            data.protectedItems.insert(q.getStringField(0));
    }
    // The user query may still stand on its row, and a pending read would keep the read lock past
    // the commit.
    q.finalize();
    read.Commit();
}

// Changes only the batch in memory. The calls and flags mirror those BindServerKey runs on the
// stored rows, because ApplyAcknowledgement marks a row only if its stored text equals the
// uploaded one. szTitleSort and szUrlSort stay as read in both places.
void EncodeForKey(LocalData& data, const std::string& key, bool joinsNotebook) {
    for (ItemRecord& r : data.upload.items) {
        r.szTitle = ScrambleText(r.szTitle, key);
        r.szUrl = ScrambleText(r.szUrl, key);
        r.szTags = ScrambleText(r.szTags, key);
        r.szPwdTip = ScrambleText(r.szPwdTip, key);
    }
    for (DocRecord& r : data.upload.docs) {
        if (data.protectedItems.count(r.szUuid))
            continue;
        r.szDoc = EncipherField(r.szDoc, key, true);
        r.szLogin = EncipherField(r.szLogin, key, false);
        r.szPassword = EncipherField(r.szPassword, key, false);
    }
    for (TagRecord& r : data.upload.tags)
        r.szTitle = ScrambleText(r.szTitle, key);
    // A new notebook never had what this database deleted before it was bound. A notebook that
    // exists may have it: the server took a binding run of this database that was cut off
    // before it committed here, and the deletions keep those rows from coming back.
    if (joinsNotebook)
        return;
    // BindServerKey empties vk_deleted under the same condition, so batch and table stay in step.
    data.upload.deletedItems.clear();
    data.upload.deletedTags.clear();
}

// The server's version wins over a pending upload, kind by kind: a row sent in one block removes
// only its counterpart, while a deleted item removes its item, document and tree rows. With items
// A and B and document A waiting, an Items block holding A and a DeletedItems block holding B
// leave only document A to upload.
void DropWhatServerSends(SyncBatch& upload, const ServerUpdateRead& update) {
    std::unordered_set<std::string> items, docs, tree, tags, goneItems, goneTags;
    for (const BlockRead& block : update.blocks) {
        const SyncBatch& r = block.records;
        switch (block.type) {
        case BlockType::Items:
            items.merge(Ids(r.items));
            break;
        case BlockType::Documents:
            docs.merge(Ids(r.docs));
            break;
        case BlockType::Tree:
            tree.merge(Ids(r.tree));
            break;
        case BlockType::Tags:
            tags.merge(Ids(r.tags));
            break;
        case BlockType::DeletedItems:
            goneItems.insert(r.deletedItems.begin(), r.deletedItems.end());
            break;
        case BlockType::DeletedTags:
            goneTags.insert(r.deletedTags.begin(), r.deletedTags.end());
            break;
        }
    }
    KeepOnly(upload.items, [&](const ItemRecord& r) { return !items.count(r.szUuid) && !goneItems.count(r.szUuid); });
    KeepOnly(upload.docs, [&](const DocRecord& r) { return !docs.count(r.szUuid) && !goneItems.count(r.szUuid); });
    KeepOnly(upload.tree, [&](const TreeRecord& r) { return !tree.count(r.szUuid) && !goneItems.count(r.szUuid); });
    KeepOnly(upload.tags, [&](const TagRecord& r) { return !tags.count(r.szUuid) && !goneTags.count(r.szUuid); });
    // A local deletion is dropped only when the server reports the same deletion. If the server
    // sends the item itself, the deletion stays in the batch and ApplyItems skips that row.
    std::erase_if(upload.deletedItems, [&](const std::string& id) { return goneItems.count(id) > 0; });
    std::erase_if(upload.deletedTags, [&](const std::string& id) { return goneTags.count(id) > 0; });
}

LocalApply::LocalApply(CppSQLite3DB& db, uint32_t now) : m_db(db), m_now(now) {}
LocalApply::~LocalApply() = default;

// Ties the database to a notebook and re-encodes what is stored. serverKey is only saved in
// vk_user, while key does the encoding. The work is not repeatable: a second call would encode
// text that is already encoded, and a call after ApplyServerUpdate would do so to the rows stored
// there. bSynced is not touched, so pending rows remain pending.
void LocalApply::BindServerKey(const std::string& key, const std::string& serverKey, const std::string& notebookUuid,
                               const std::string& notebookName, bool joinsNotebook) {
    CppSQLite3Statement user =
        m_db.compileStatement("UPDATE vk_user SET szKeyFromServer=?,szNotebookUuid=?,szNotebookName=? WHERE id=1;");
    user.bind(1, serverKey);
    user.bind(2, notebookUuid);
    user.bind(3, notebookName);
    user.execDML();
    if (!joinsNotebook)
        m_db.execDML("DELETE FROM vk_deleted;");

    // Until now every row was stored plain (an empty content key); from now on every reader
    // takes them under the new key, so each of them is re-encoded, not only the unsynchronised.
    {
        CppSQLite3Statement put =
            m_db.compileStatement("UPDATE vk_item SET szTitle=?,szUrl=?,szTags=?,szPwdTip=? WHERE szUuid=?;");
        CppSQLite3Query q = m_db.execQuery("SELECT szUuid,szTitle,szUrl,szTags,szPwdTip FROM vk_item;");
        for (; !q.eof(); q.nextRow()) {
            put.bind(1, ScrambleText(q.getStringField(1), key));
            put.bind(2, ScrambleText(q.getStringField(2), key));
            put.bind(3, ScrambleText(q.getStringField(3), key));
            put.bind(4, ScrambleText(q.getStringField(4), key));
            put.bind(5, q.getStringField(0));
            put.execDML();
            put.reset();
        }
    }
    {
        CppSQLite3Statement put =
            m_db.compileStatement("UPDATE vk_doc SET szDoc=?,szLogin=?,szPassword=? WHERE szUuid=?;");
        // The LEFT JOIN with IFNULL takes in documents whose item is missing or has a NULL
        // checksum, not only those whose checksum is empty.
        CppSQLite3Query q =
            m_db.execQuery("SELECT d.szUuid,d.szDoc,d.szLogin,d.szPassword FROM vk_doc d "
                           "LEFT JOIN vk_item i ON i.szUuid=d.szUuid WHERE IFNULL(i.szChecksum,'')='';");
        for (; !q.eof(); q.nextRow()) {
            put.bind(1, EncipherField(q.getStringField(1), key, true));
            put.bind(2, EncipherField(q.getStringField(2), key, false));
            put.bind(3, EncipherField(q.getStringField(3), key, false));
            put.bind(4, q.getStringField(0));
            put.execDML();
            put.reset();
        }
    }
    {
        CppSQLite3Statement put = m_db.compileStatement("UPDATE vk_tag SET szTitle=? WHERE szUuid=?;");
        CppSQLite3Query q = m_db.execQuery("SELECT szUuid,szTitle FROM vk_tag;");
        for (; !q.eof(); q.nextRow()) {
            put.bind(1, ScrambleText(q.getStringField(1), key));
            put.bind(2, q.getStringField(0));
            put.execDML();
            put.reset();
        }
    }
}

// Blocks are applied in the order they arrive. Items have to precede the documents and tree rows
// of new items, because ApplyDocs and ApplyTree skip a row whose item is not in vk_item yet. The
// result counts rows taken from the server rather than rows changed: a deletion of an id unknown
// here still adds one.
uint32_t LocalApply::ApplyServerUpdate(const ServerUpdateRead& update) {
    uint32_t applied = 0;
    const uint32_t t = update.index.serverTime;
    for (const BlockRead& block : update.blocks) {
        const SyncBatch& r = block.records;
        switch (block.type) {
        case BlockType::Items:
            applied += ApplyItems(r.items, t);
            break;
        case BlockType::Documents:
            applied += ApplyDocs(r.docs, t);
            break;
        case BlockType::Tree:
            applied += ApplyTree(r.tree);
            break;
        case BlockType::Tags:
            applied += ApplyTags(r.tags);
            break;
        case BlockType::DeletedItems:
            applied += ApplyDeletedItems(r.deletedItems);
            break;
        case BlockType::DeletedTags:
            applied += ApplyDeletedTags(r.deletedTags);
            break;
        }
    }
    return applied;
}

// The statement is prepared at the first call and kept, as ApplyDocs and ApplyTree ask once per
// row. The reset at the end is needed because the next bind would otherwise be refused.
bool LocalApply::ItemExists(const std::string& uuid) {
    if (!m_exists)
        m_exists =
            std::make_unique<CppSQLite3Statement>(m_db.compileStatement("SELECT 1 FROM vk_item WHERE szUuid=?;"));
    m_exists->bind(1, uuid);
    bool found = false;
    {
        CppSQLite3Query q = m_exists->execQuery();
        found = !q.eof();
    }
    m_exists->reset();
    return found;
}

// Saves the local version under a new id, so it has to run while the row or its document still
// holds it, before the caller's upsert. The copy gets n8Conflict=2 and bSynced=1, and either alone
// keeps it out of the upload. No tree row is made for it.
void LocalApply::MakeConflictCopy(const std::string& uuid, uint32_t serverTime) {
    const std::string copy = NewUuid();
    CppSQLite3Statement item = m_db.compileStatement(
        "INSERT INTO vk_item (szUuid,nCreateTime,nUpdateTime,n8State,n8Conflict,bSynced,n8Browser,n8OpenUrlKey,"
        "n8PasteKey,szChecksum,szTitle,szTitleSort,szUrl,szUrlSort,szUrlMd5,szWebsiteMd5,szTags,szPwdTip) "
        "SELECT ?,?,?,n8State,2,1,n8Browser,n8OpenUrlKey,n8PasteKey,szChecksum,szTitle,szTitleSort,szUrl,szUrlSort,"
        "szUrlMd5,szWebsiteMd5,szTags,szPwdTip FROM vk_item WHERE szUuid=?;");
    item.bind(1, copy);
    Bind(item, 2, serverTime);
    Bind(item, 3, serverTime);
    item.bind(4, uuid);
    item.execDML();
    CppSQLite3Statement doc = m_db.compileStatement(
        "INSERT INTO vk_doc (szUuid,bSynced,nFirstVisibleChar,nDocSize,szDoc,szLogin,szPassword) "
        "SELECT ?,1,nFirstVisibleChar,nDocSize,szDoc,szLogin,szPassword FROM vk_doc WHERE szUuid=? LIMIT 1;");
    doc.bind(1, copy);
    doc.bind(2, uuid);
    doc.execDML();
    CppSQLite3Statement pair =
        m_db.compileStatement("INSERT INTO vk_conflict (szUuid,szUuidConflictWith,nConflictTime) VALUES (?,?,?);");
    pair.bind(1, copy);
    pair.bind(2, uuid);
    Bind(pair, 3, serverTime);
    pair.execDML();
    // Limits this object to one copy per id: a later block that finds the other half in conflict
    // must not copy again, since the row would by then hold the server's first half.
    m_conflicts.insert(uuid);
}

// Each server row is skipped if deleted here, otherwise compared with the local one, which is
// copied aside on conflict before the upsert. The order matters, because the upsert overwrites the
// text that both the comparison and the copy read. szTitleSort, szUrlSort and the two MD5 columns
// take no part in the comparison, so a difference in them alone is no conflict.
uint32_t LocalApply::ApplyItems(const std::vector<ItemRecord>& items, uint32_t serverTime) {
    // A local row changed since its last sync, and different from the server's, is a conflict:
    // the local version moves to a copy before the server's takes the row.
    CppSQLite3Statement local = m_db.compileStatement(
        "SELECT bSynced=0 AND n8Conflict<2 AND NOT (nCreateTime=? AND n8State=? AND n8Browser=? AND n8OpenUrlKey=? "
        "AND n8PasteKey=? AND szChecksum=? AND szTitle=? AND szUrl=? AND szTags=? AND szPwdTip=?),n8Conflict "
        "FROM vk_item WHERE szUuid=?;");
    // Updated in place: replacing the row would take its content and tree position with it.
    CppSQLite3Statement put = m_db.compileStatement(
        "INSERT INTO vk_item (szUuid,nCreateTime,nUpdateTime,n8State,n8Conflict,bSynced,n8Browser,n8OpenUrlKey,"
        "n8PasteKey,szChecksum,szTitle,szTitleSort,szUrl,szUrlSort,szUrlMd5,szWebsiteMd5,szTags,szPwdTip) "
        "VALUES (?1,?2,?3,?4,?5,1,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17) ON CONFLICT(szUuid) DO UPDATE SET "
        "nCreateTime=?2,nUpdateTime=?3,n8State=?4,n8Conflict=?5,bSynced=1,n8Browser=?6,n8OpenUrlKey=?7,"
        "n8PasteKey=?8,szChecksum=?9,szTitle=?10,szTitleSort=?11,szUrl=?12,szUrlSort=?13,szUrlMd5=?14,"
        "szWebsiteMd5=?15,szTags=?16,szPwdTip=?17;");
    // An item deleted here whose deletion the server has not taken yet stays deleted: the
    // deletion goes up in this run, and storing the server's row would bring it back here only.
    // The server sends such rows when it took an upload whose acknowledgement never arrived.
    CppSQLite3Statement deleted =
        m_db.compileStatement("SELECT 1 FROM vk_deleted WHERE szUuid=? AND n8DataType<2 LIMIT 1;");
    uint32_t applied = 0;
    for (const ItemRecord& r : items) {
        deleted.bind(1, r.szUuid);
        bool deletedHere = false;
        {
            CppSQLite3Query q = deleted.execQuery();
            deletedHere = !q.eof();
        }
        deleted.reset();
        if (deletedHere)
            continue;
        local.bind(1, static_cast<long long>(r.nCreateTime));
        local.bind(2, r.n8State);
        local.bind(3, r.n8Browser);
        local.bind(4, r.n8OpenUrlKey);
        local.bind(5, r.n8PasteKey);
        local.bind(6, r.szChecksum);
        local.bind(7, r.szTitle);
        local.bind(8, r.szUrl);
        local.bind(9, r.szTags);
        local.bind(10, r.szPwdTip);
        local.bind(11, r.szUuid);
        bool conflict = false;
        int previousConflict = 0;
        {
            // No local row means no conflict and a mark of 0. An unsynchronised local row titled A
            // against the server's B gives 1 in column 0, so a copy is made and the mark becomes
            // 1. If every compared field is equal, column 0 is 0 and the row just becomes
            // synchronised.
            CppSQLite3Query q = local.execQuery();
            if (!q.eof()) {
                conflict = q.getIntField(0) != 0;
                previousConflict = q.getIntField(1);
            }
        }
        local.reset();
        // ApplyDocs may have made the copy already if a document block came first. Copying again
        // would pair the local item with the server's document, so m_conflicts is asked; the mark
        // below is still set to 1.
        if (conflict && !m_conflicts.count(r.szUuid))
            MakeConflictCopy(r.szUuid, serverTime);
        put.bind(1, r.szUuid);
        Bind(put, 2, r.nCreateTime);
        Bind(put, 3, m_now);
        put.bind(4, r.n8State);
        // A row that already holds the server's side of an unsettled conflict keeps its mark.
        put.bind(5, conflict || previousConflict == 1 ? 1 : 0);
        put.bind(6, r.n8Browser);
        put.bind(7, r.n8OpenUrlKey);
        put.bind(8, r.n8PasteKey);
        put.bind(9, r.szChecksum);
        put.bind(10, r.szTitle);
        put.bind(11, r.szTitleSort);
        put.bind(12, r.szUrl);
        put.bind(13, r.szUrlSort);
        put.bind(14, r.szUrlMd5);
        put.bind(15, r.szWebsiteMd5);
        put.bind(16, r.szTags);
        put.bind(17, r.szPwdTip);
        put.execDML();
        put.reset();
        ++applied;
    }
    return applied;
}

// Content conflicts are found separately from item conflicts. If only the content changed on both
// sides, ApplyItems has stored the item with mark 0, and this method makes the copy and sets the
// mark to 1. The copy then has the local content beside the item fields current in vk_item.
uint32_t LocalApply::ApplyDocs(const std::vector<DocRecord>& docs, uint32_t serverTime) {
    CppSQLite3Statement local = m_db.compileStatement(
        "SELECT d.bSynced=0 AND NOT (d.nDocSize=? AND d.nFirstVisibleChar=? AND d.szDoc=? AND d.szLogin=? AND "
        "d.szPassword=?) FROM vk_doc d JOIN vk_item i ON i.szUuid=d.szUuid WHERE d.szUuid=? AND i.n8Conflict<2;");
    CppSQLite3Statement put =
        m_db.compileStatement("INSERT INTO vk_doc (szUuid,bSynced,nDocSize,nFirstVisibleChar,szDoc,szLogin,szPassword) "
                              "VALUES (?1,1,?2,?3,?4,?5,?6) ON CONFLICT(szUuid) DO UPDATE SET bSynced=1,nDocSize=?2,"
                              "nFirstVisibleChar=?3,szDoc=?4,szLogin=?5,szPassword=?6;");
    CppSQLite3Statement mark = m_db.compileStatement("UPDATE vk_item SET n8Conflict=1 WHERE szUuid=?;");
    uint32_t applied = 0;
    for (const DocRecord& r : docs) {
        // Content of an item this database no longer has (its deletion is on its way) is not kept.
        if (!ItemExists(r.szUuid))
            continue;
        local.bind(1, static_cast<long long>(r.nDocSize));
        local.bind(2, static_cast<long long>(r.nFirstVisibleChar));
        local.bind(3, r.szDoc);
        local.bind(4, r.szLogin);
        local.bind(5, r.szPassword);
        local.bind(6, r.szUuid);
        bool conflict = false;
        {
            CppSQLite3Query q = local.execQuery();
            // The join gives no row when there is no local document or the item is itself a
            // conflict copy; the server's content is then stored without a conflict.
            conflict = !q.eof() && q.getIntField(0) != 0;
        }
        local.reset();
        if (conflict && !m_conflicts.count(r.szUuid)) {
            MakeConflictCopy(r.szUuid, serverTime);
            mark.bind(1, r.szUuid);
            mark.execDML();
            mark.reset();
        }
        put.bind(1, r.szUuid);
        Bind(put, 2, r.nDocSize);
        Bind(put, 3, r.nFirstVisibleChar);
        put.bind(4, r.szDoc);
        put.bind(5, r.szLogin);
        put.bind(6, r.szPassword);
        put.execDML();
        put.reset();
        ++applied;
    }
    return applied;
}

// The server's position replaces the local one even when that has unsynchronised changes; no
// comparison or conflict copy is made for tree rows.
uint32_t LocalApply::ApplyTree(const std::vector<TreeRecord>& tree) {
    CppSQLite3Statement put = m_db.compileStatement(
        "INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand,bSynced) VALUES (?1,?2,?3,?4,?5,1) "
        "ON CONFLICT(szUuid) DO UPDATE SET szParentUuid=?2,szPreviousUuid=?3,nChildren=?4,bExpand=?5,bSynced=1;");
    uint32_t applied = 0;
    for (const TreeRecord& r : tree) {
        if (!ItemExists(r.szUuid))
            continue;
        put.bind(1, r.szUuid);
        put.bind(2, r.szParentUuid);
        put.bind(3, r.szPreviousUuid);
        Bind(put, 4, r.nChildren);
        put.bind(5, r.bExpand);
        put.execDML();
        put.reset();
        ++applied;
    }
    return applied;
}

// Tags likewise take the server's values without a conflict check. The list size serves as the
// count because no tag is skipped.
uint32_t LocalApply::ApplyTags(const std::vector<TagRecord>& tags) {
    CppSQLite3Statement put =
        m_db.compileStatement("INSERT INTO vk_tag (szUuid,szTitle,nCounts,nUpdateTime,bSynced) VALUES (?1,?2,?3,?4,1) "
                              "ON CONFLICT(szUuid) DO UPDATE SET szTitle=?2,nCounts=?3,nUpdateTime=?4,bSynced=1;");
    for (const TagRecord& r : tags) {
        put.bind(1, r.szUuid);
        put.bind(2, r.szTitle);
        Bind(put, 3, r.nCounts);
        Bind(put, 4, m_now);
        put.execDML();
        put.reset();
    }
    return static_cast<uint32_t>(tags.size());
}

// Unsynchronised edits to these items go as well, with no conflict copy. The last statement also
// drops a pending local deletion of the same item, which the server already knows. Three ids mean
// twelve deletes and a result of 3, whether or not the rows existed.
uint32_t LocalApply::ApplyDeletedItems(const std::vector<std::string>& ids) {
    // Each table by itself: foreign keys cannot be switched on inside the run's transaction.
    for (const char* sql :
         {"DELETE FROM vk_item WHERE szUuid=?;", "DELETE FROM vk_doc WHERE szUuid=?;",
          "DELETE FROM vk_tree WHERE szUuid=?;", "DELETE FROM vk_deleted WHERE szUuid=? AND n8DataType<2;"}) {
        CppSQLite3Statement s = m_db.compileStatement(sql);
        for (const std::string& id : ids) {
            s.bind(1, id);
            s.execDML();
            s.reset();
        }
    }
    return static_cast<uint32_t>(ids.size());
}

uint32_t LocalApply::ApplyDeletedTags(const std::vector<std::string>& ids) {
    for (const char* sql :
         {"DELETE FROM vk_tag WHERE szUuid=?;", "DELETE FROM vk_deleted WHERE szUuid=? AND n8DataType=2;"}) {
        CppSQLite3Statement s = m_db.compileStatement(sql);
        for (const std::string& id : ids) {
            s.bind(1, id);
            s.execDML();
            s.reset();
        }
    }
    return static_cast<uint32_t>(ids.size());
}

// The uploaded batch must hold the values as they were sent, since they are compared with the
// stored rows. The acknowledgement only names ids, and those not found in the batch are skipped.
void LocalApply::ApplyAcknowledgement(const Acknowledgement& ack, const SyncBatch& uploaded) {
    // Maps each id to its row without copying. Keys and pointers refer into the batch, which must
    // stay unchanged while the map lives. front() appears only inside decltype and is not
    // evaluated, so an empty list gives an empty map.
    auto byId = [](const auto& rows) {
        std::unordered_map<std::string_view, const std::remove_cvref_t<decltype(rows.front())>*> map;
        for (const auto& row : rows)
            map.emplace(row.szUuid, &row);
        return map;
    };
    // Each row is marked only while it still holds what was uploaded: a change the user made
    // after the upload was read stays unsynchronised and goes with the next run.
    {
        const auto sent = byId(uploaded.items);
        // If the upload held title A and the user has since saved B, the szTitle test fails, no
        // row is updated and bSynced stays 0.
        CppSQLite3Statement s = m_db.compileStatement(
            "UPDATE vk_item SET bSynced=1 WHERE szUuid=? AND bSynced=0 AND nCreateTime=? AND n8State=? AND "
            "n8Browser=? AND n8OpenUrlKey=? AND n8PasteKey=? AND szChecksum=? AND szTitle=? AND szTitleSort=? AND "
            "szUrl=? AND szUrlSort=? AND szTags=? AND szPwdTip=?;");
        for (const std::string& id : ack.items) {
            const auto found = sent.find(id);
            if (found == sent.end())
                continue;
            const ItemRecord& r = *found->second;
            s.bind(1, r.szUuid);
            Bind(s, 2, r.nCreateTime);
            s.bind(3, r.n8State);
            s.bind(4, r.n8Browser);
            s.bind(5, r.n8OpenUrlKey);
            s.bind(6, r.n8PasteKey);
            s.bind(7, r.szChecksum);
            s.bind(8, r.szTitle);
            s.bind(9, r.szTitleSort);
            s.bind(10, r.szUrl);
            s.bind(11, r.szUrlSort);
            s.bind(12, r.szTags);
            s.bind(13, r.szPwdTip);
            s.execDML();
            s.reset();
        }
    }
    {
        const auto sent = byId(uploaded.tree);
        CppSQLite3Statement s = m_db.compileStatement(
            "UPDATE vk_tree SET bSynced=1 WHERE szUuid=? AND bSynced=0 AND szParentUuid=? AND szPreviousUuid=? AND "
            "nChildren=? AND bExpand=?;");
        for (const std::string& id : ack.tree) {
            const auto found = sent.find(id);
            if (found == sent.end())
                continue;
            const TreeRecord& r = *found->second;
            s.bind(1, r.szUuid);
            s.bind(2, r.szParentUuid);
            s.bind(3, r.szPreviousUuid);
            Bind(s, 4, r.nChildren);
            s.bind(5, r.bExpand);
            s.execDML();
            s.reset();
        }
    }
    {
        const auto sent = byId(uploaded.docs);
        // Size is bound before first visible character here, the reverse of the order in which
        // ReadLocalData selects them.
        CppSQLite3Statement s = m_db.compileStatement(
            "UPDATE vk_doc SET bSynced=1 WHERE szUuid=? AND bSynced=0 AND nDocSize=? AND nFirstVisibleChar=? AND "
            "szDoc=? AND szLogin=? AND szPassword=?;");
        for (const std::string& id : ack.docs) {
            const auto found = sent.find(id);
            if (found == sent.end())
                continue;
            const DocRecord& r = *found->second;
            s.bind(1, r.szUuid);
            Bind(s, 2, r.nDocSize);
            Bind(s, 3, r.nFirstVisibleChar);
            s.bind(4, r.szDoc);
            s.bind(5, r.szLogin);
            s.bind(6, r.szPassword);
            s.execDML();
            s.reset();
        }
    }
    {
        const auto sent = byId(uploaded.tags);
        CppSQLite3Statement s = m_db.compileStatement(
            "UPDATE vk_tag SET bSynced=1 WHERE szUuid=? AND bSynced=0 AND szTitle=? AND nCounts=?;");
        for (const std::string& id : ack.tags) {
            const auto found = sent.find(id);
            if (found == sent.end())
                continue;
            const TagRecord& r = *found->second;
            s.bind(1, r.szUuid);
            s.bind(2, r.szTitle);
            Bind(s, 3, r.nCounts);
            s.execDML();
            s.reset();
        }
    }
    // Once the server has taken a deletion its vk_deleted row goes, which also ends its effect in
    // ApplyItems, where it holds back the server's row.
    auto forget = [&](const std::vector<std::string>& ids, const char* sql) {
        CppSQLite3Statement s = m_db.compileStatement(sql);
        for (const std::string& id : ids) {
            s.bind(1, id);
            s.execDML();
            s.reset();
        }
    };
    forget(ack.deletedItems, "DELETE FROM vk_deleted WHERE szUuid=? AND n8DataType<2;");
    forget(ack.deletedTags, "DELETE FROM vk_deleted WHERE szUuid=? AND n8DataType=2;");
}

// Records the server's time, not m_now, for ReadLocalData to return as lastSyncTime in the next
// run. Like the update in BindServerKey, it changes nothing if vk_user has no row with id 1.
void LocalApply::StoreSyncTime(uint32_t serverTime) {
    CppSQLite3Statement s = m_db.compileStatement("UPDATE vk_user SET nLastSyncTime=? WHERE id=1;");
    Bind(s, 1, serverTime);
    s.execDML();
}

} // namespace velkin::sync
