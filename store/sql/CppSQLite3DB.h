#pragma once

#include "store/sql/CppSQLite3Query.h"
#include "store/sql/CppSQLite3Statement.h"

#include <string>
#include <string_view>

namespace velkin {

// One SQLite connection. Every failing call throws CppSQLite3Exception. The busy timeout
// (60 s unless changed) is applied right after opening, so a short write by another
// connection — the sync worker's — is waited for instead of failing.
class CppSQLite3DB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    ~CppSQLite3DB(); // closes without throwing

    // Opens the file at `path` (created when missing, unless `create` is false); `vfs` names a
    // SQLite VFS or is null.
    void open(const std::string& path, const char* vfs = nullptr, bool create = true);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    bool tableExists(const std::string& table);
    // Runs every statement of `sql` (';'-separated); returns the rows changed by the last one.
    int execDML(const std::string& sql);
    CppSQLite3Query execQuery(const std::string& sql);
    // The first column of the first row as an integer, `nullValue` when there is none.
    int execScalar(const std::string& sql, int nullValue = 0);
    CppSQLite3Statement compileStatement(const std::string& sql);

    // The page codec (a connection opened on the codec VFS). key() gives the key text right
    // after opening; rekey() rewrites the whole file under a new key and leaves this
    // connection open on it. Both answer 10 when the connection is not open, else an SQLite
    // result code (SQLITE_NOTADB: the key does not fit the file).
    int key(std::string_view keyText);
    int rekey(std::string_view newKeyText);

    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return m_busyTimeoutMs; }
    long long lastRowId() const;

    // The raw connection, for the page codec.
    sqlite3* handle() const { return m_db; }

private:
    void checkDB() const;
    sqlite3_stmt* compile(const std::string& sql);

    sqlite3* m_db = nullptr;
    std::string m_vfs;
    std::string m_key;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
};

} // namespace velkin
