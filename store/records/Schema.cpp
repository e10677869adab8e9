/*
 * Holds the whole database layout as one SQL script and runs it on an open connection. The script
 * only creates tables and indexes and inserts no rows, so a new database has no vk_user row until
 * something else writes one. Each statement says IF NOT EXISTS, so running it again does no harm,
 * but an existing table keeps its old columns: editing a definition here changes new databases
 * only.
 */
#include "store/records/Schema.h"

#include "store/sql/CppSQLite3DB.h"

namespace velkin {

// The deferred references are checked at commit. Outside an explicit transaction every statement
// commits by itself, so a vk_doc or vk_tree row then needs its item to be there already. With
// foreign keys on, REPLACE INTO vk_item first deletes the old row, and the cascade takes that
// item's document and tree rows along. szParentUuid and szPreviousUuid carry no reference, so
// SQLite does not check that they name an item. vk_deleted and vk_conflict have no key, so an
// identifier may occur there more than once. The returned text is a literal and is never freed.
const char* SchemaSql() {
    // Texts default to '' and numbers to 0 because the store's queries test for those values
    // (szChecksum='', szUrl='', bSynced=0); a captured link is inserted with only a few columns.
    // Foreign keys are deferred so that a batch may write an item's rows in any order.
    return R"sql(
CREATE TABLE IF NOT EXISTS vk_item (
    szUuid TEXT NOT NULL PRIMARY KEY,
    nCreateTime INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)),
    nUpdateTime INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)),
    n8State INTEGER NOT NULL DEFAULT 0,
    n8Conflict INTEGER NOT NULL DEFAULT 0,
    bSynced INTEGER NOT NULL DEFAULT 0,
    n8Browser INTEGER NOT NULL DEFAULT 0,
    n8OpenUrlKey INTEGER NOT NULL DEFAULT 0,
    n8PasteKey INTEGER NOT NULL DEFAULT 0,
    szChecksum TEXT NOT NULL DEFAULT '',
    szTitle TEXT NOT NULL DEFAULT '',
    szTitleSort TEXT NOT NULL DEFAULT '',
    szUrl TEXT NOT NULL DEFAULT '',
    szUrlSort TEXT NOT NULL DEFAULT '',
    szUrlMd5 TEXT NOT NULL DEFAULT '',
    szWebsiteMd5 TEXT NOT NULL DEFAULT '',
    szTags TEXT NOT NULL DEFAULT '',
    szPwdTip TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS vk_doc (
    szUuid TEXT NOT NULL PRIMARY KEY
        REFERENCES vk_item(szUuid) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    bSynced INTEGER NOT NULL DEFAULT 0,
    nDocSize INTEGER NOT NULL DEFAULT 0,
    nFirstVisibleChar INTEGER NOT NULL DEFAULT 0,
    szLogin TEXT NOT NULL DEFAULT '',
    szPassword TEXT NOT NULL DEFAULT '',
    szDoc TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS vk_tree (
    szUuid TEXT NOT NULL PRIMARY KEY
        REFERENCES vk_item(szUuid) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    szParentUuid TEXT NOT NULL DEFAULT '',
    szPreviousUuid TEXT NOT NULL DEFAULT '',
    nChildren INTEGER NOT NULL DEFAULT 0,
    bExpand INTEGER NOT NULL DEFAULT 0,
    bSynced INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS vk_tag (
    szUuid TEXT NOT NULL PRIMARY KEY,
    szTitle TEXT NOT NULL DEFAULT '',
    nCounts INTEGER NOT NULL DEFAULT 0,
    nUpdateTime INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)),
    bSynced INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS vk_deleted (
    szUuid TEXT NOT NULL DEFAULT '',
    n8DataType INTEGER NOT NULL DEFAULT 0,
    nDeletedTime INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS vk_conflict (
    szUuid TEXT NOT NULL DEFAULT '',
    szUuidConflictWith TEXT NOT NULL DEFAULT '',
    nConflictTime INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS vk_user (
    id INTEGER NOT NULL PRIMARY KEY,
    nCreateTime INTEGER NOT NULL DEFAULT 0,
    nClientDbVersion INTEGER NOT NULL DEFAULT 0,
    szKeyFromServer TEXT NOT NULL DEFAULT '',
    szNotebookUuid TEXT NOT NULL DEFAULT '',
    szNotebookName TEXT NOT NULL DEFAULT '',
    nLastSyncTime INTEGER NOT NULL DEFAULT 0,
    szLastAccount TEXT NOT NULL DEFAULT '',
    szLastPassword TEXT NOT NULL DEFAULT '',
    n8LastLoginType INTEGER NOT NULL DEFAULT 0,
    blobState TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vk_item_url_md5 ON vk_item(szUrlMd5);
CREATE INDEX IF NOT EXISTS vk_item_website_md5 ON vk_item(szWebsiteMd5);
CREATE INDEX IF NOT EXISTS vk_item_state ON vk_item(n8State);
CREATE INDEX IF NOT EXISTS vk_item_synced ON vk_item(bSynced);
CREATE INDEX IF NOT EXISTS vk_tree_parent ON vk_tree(szParentUuid);
CREATE INDEX IF NOT EXISTS vk_tag_title ON vk_tag(szTitle);
CREATE INDEX IF NOT EXISTS vk_deleted_uuid ON vk_deleted(szUuid);
CREATE INDEX IF NOT EXISTS vk_conflict_uuid ON vk_conflict(szUuid);
CREATE INDEX IF NOT EXISTS vk_conflict_with ON vk_conflict(szUuidConflictWith);
)sql";
}

// Throws when a statement fails. Without a surrounding transaction, the tables created before the
// failing one stay, and a later call goes on to create the rest.
void CreateSchema(CppSQLite3DB& db) { db.execDML(SchemaSql()); }

} // namespace velkin
