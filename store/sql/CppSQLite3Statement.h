#pragma once

#include "store/sql/CppSQLite3Query.h"

#include <string_view>

namespace velkin {

// One prepared statement. Parameters are bound by 1-based position; texts are UTF-8.
// Move-only; finalized when destroyed.
class CppSQLite3Statement {
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* vm);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    ~CppSQLite3Statement();

    // Runs the statement to its end; returns the number of rows it changed. Resets afterwards.
    int execDML();
    // Steps once; the query reads this statement's rows and must not outlive it.
    CppSQLite3Query execQuery();

    void bind(int param, std::string_view value);
    void bind(int param, const char* value) { bind(param, std::string_view(value)); }
    void bind(int param, int value);
    void bind(int param, long long value);
    void bindBlob(int param, const void* data, int length);
    void bindNull(int param);

    void reset();
    void finalize();

private:
    void checkVM() const;
    void checkBind(int rc) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_vm = nullptr;
};

} // namespace velkin
