/*
 * Wraps one SQLite connection: open it, give the key if the file has one, then run SQL. Queries
 * and prepared statements both go through compile, which turns SQLite's error codes into
 * exceptions. The path of the open file, the VFS name and the last accepted key text are what
 * rekey needs to close the file, have it rewritten and connect again.
 */
#include "store/sql/CppSQLite3DB.h"

#include "store/codec/PageCodecVfs.h"
#include "store/sql/CppSQLite3Exception.h"

#include <sqlite3.h>

namespace velkin {

CppSQLite3DB::~CppSQLite3DB() {
    // Unlike sqlite3_close, this accepts statements that are still open and frees the connection
    // once the last of them is finalized.
    if (m_db)
        sqlite3_close_v2(m_db);
}

void CppSQLite3DB::checkDB() const {
    if (!m_db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

void CppSQLite3DB::open(const std::string& path, const char* vfs, bool create) {
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), vfs);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        // The message is copied first because it belongs to that handle.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw CppSQLite3Exception(rc, message);
    }
    m_db = db;
    m_vfs = vfs ? vfs : "";
    // The new connection has been given no key yet; key() fills this in once one is accepted.
    m_key.clear();
    setBusyTimeout(m_busyTimeoutMs);
}

void CppSQLite3DB::close() {
    if (!m_db)
        return;
    // Refused while statements are unfinalized. m_db is then kept, so the connection stays open
    // and usable.
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Unable to close database");
    m_db = nullptr;
}

bool CppSQLite3DB::tableExists(const std::string& table) {
    // The name is bound, not pasted into the text, so any name is safe to ask about.
    CppSQLite3Statement stmt = compileStatement("select count(*) from sqlite_master where type='table' and name=?");
    stmt.bind(1, table);
    CppSQLite3Query q = stmt.execQuery();
    return !q.eof() && q.getIntField(0) > 0;
}

int CppSQLite3DB::execDML(const std::string& sql) {
    checkDB();
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw CppSQLite3Exception(rc, message);
    }
    // SQLite counts only INSERT, UPDATE and DELETE here, so after a CREATE this is still the count
    // of an earlier statement.
    return sqlite3_changes(m_db);
}

sqlite3_stmt* CppSQLite3DB::compile(const std::string& sql) {
    checkDB();
    sqlite3_stmt* vm = nullptr;
    // Only the first statement of `sql` is compiled; the null last argument drops the position of
    // the rest. Scripts belong in execDML.
    const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &vm, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    if (!vm) // only blanks or comments
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
    return vm;
}

CppSQLite3Query CppSQLite3DB::execQuery(const std::string& sql) {
    sqlite3_stmt* vm = compile(sql);
    // The first step is taken here, so the query starts on its first row, or at its end when there
    // is none.
    const int rc = sqlite3_step(vm);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, vm, rc == SQLITE_DONE, true);
    // Copied before the finalize, since later calls on the connection may overwrite SQLite's
    // message. No query object has taken the statement, so it is released here.
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_finalize(vm);
    throw CppSQLite3Exception(rc, message);
}

int CppSQLite3DB::execScalar(const std::string& sql, int nullValue) {
    CppSQLite3Query q = execQuery(sql);
    if (q.eof() || q.numFields() < 1)
        return nullValue;
    return q.getIntField(0, nullValue);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const std::string& sql) {
    return CppSQLite3Statement(m_db, compile(sql));
}

int CppSQLite3DB::key(std::string_view keyText) {
    if (!m_db)
        return SQLITE_IOERR; // 10: not open
    const int rc = KeyConnection(m_db, keyText);
    if (rc == SQLITE_OK)
        m_key.assign(keyText);
    return rc;
}

int CppSQLite3DB::rekey(std::string_view newKeyText) {
    if (!m_db)
        return SQLITE_IOERR;
    // All three are copied before closing: the file name belongs to the connection, and open()
    // overwrites m_vfs and clears m_key.
    const std::string path = sqlite3_db_filename(m_db, "main");
    const std::string vfs = m_vfs;
    const std::string oldKey = m_key;
    close();
    const int rc = RekeyDatabaseFile(path, oldKey, newKeyText);
    open(path, vfs.empty() ? nullptr : vfs.c_str());
    // The file is reopened whether or not the rewrite worked, with the new key after success and
    // the old one otherwise. The caller gets the result of the rewrite.
    key(rc == SQLITE_OK ? newKeyText : std::string_view(oldKey));
    return rc;
}

void CppSQLite3DB::setBusyTimeout(int milliseconds) {
    // Remembered even while closed, so that the next open() applies it.
    m_busyTimeoutMs = milliseconds;
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

long long CppSQLite3DB::lastRowId() const {
    checkDB();
    return sqlite3_last_insert_rowid(m_db);
}

} // namespace velkin
