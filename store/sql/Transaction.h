#pragma once

namespace velkin {

class CppSQLite3DB;

// One SQLite transaction on a connection: begun on construction, rolled back on destruction
// unless Commit() ran. The destructor never throws, so a guard may be unwound by the very
// exception that a failed statement (or a failed COMMIT) raised.
class SqlTransaction {
public:
    // Deferred takes the write lock at the first write; Immediate takes it at once, for work
    // that reads and then writes and must not find another writer in between.
    enum class Begin { Deferred, Immediate };

    explicit SqlTransaction(CppSQLite3DB& db, Begin begin = Begin::Deferred);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // Throws CppSQLite3Exception when COMMIT fails; the transaction then stays open and the
    // destructor rolls it back.
    void Commit();

private:
    CppSQLite3DB& m_db;
    bool m_open = true;
};

} // namespace velkin
