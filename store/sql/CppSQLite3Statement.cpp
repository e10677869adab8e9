/*
 * Takes a prepared statement through repeated rounds of bind, run and reset, turning SQLite result
 * codes into exceptions. execDML resets by itself, but execQuery leaves the statement in mid-run
 * for the query it returns, so the caller must reset before binding again or SQLite refuses the
 * bind. Bound values survive a reset and stay until they are replaced.
 */
#include "store/sql/CppSQLite3Statement.h"

#include "store/sql/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <utility>

namespace velkin {

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* vm) : m_db(db), m_vm(vm) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_vm(std::exchange(other.m_vm, nullptr)) {}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
    if (this != &other) {
        if (m_vm)
            sqlite3_finalize(m_vm);
        m_db = std::exchange(other.m_db, nullptr);
        m_vm = std::exchange(other.m_vm, nullptr);
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
    if (m_vm)
        sqlite3_finalize(m_vm);
}

void CppSQLite3Statement::checkVM() const {
    if (!m_vm)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Statement::checkBind(int rc) const {
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

int CppSQLite3Statement::execDML() {
    checkVM();
    int rc = sqlite3_step(m_vm);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_vm);
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(m_db);
        sqlite3_reset(m_vm);
        throw CppSQLite3Exception(rc, message);
    }
    // sqlite3_changes reports the latest completed INSERT, UPDATE or DELETE on the connection, so
    // it is read right after the run; for another kind of statement it still gives the earlier
    // count.
    const int changed = sqlite3_changes(m_db);
    sqlite3_reset(m_vm);
    return changed;
}

CppSQLite3Query CppSQLite3Statement::execQuery() {
    checkVM();
    const int rc = sqlite3_step(m_vm);
    // The first step is already done here, so a result without rows starts at eof and one with
    // rows stands on its first. Both pass ownVm as false because this object finalizes the
    // statement.
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(m_db, m_vm, true, false);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, m_vm, false, false);
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_reset(m_vm);
    throw CppSQLite3Exception(rc, message);
}

void CppSQLite3Statement::bind(int param, std::string_view value) {
    checkVM();
    // A null pointer would bind NULL, and the store relies on empty texts staying ''.
    const char* data = value.empty() ? "" : value.data();
    checkBind(sqlite3_bind_text64(m_vm, param, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void CppSQLite3Statement::bind(int param, int value) {
    checkVM();
    checkBind(sqlite3_bind_int(m_vm, param, value));
}

void CppSQLite3Statement::bind(int param, long long value) {
    checkVM();
    checkBind(sqlite3_bind_int64(m_vm, param, value));
}

void CppSQLite3Statement::bindBlob(int param, const void* data, int length) {
    checkVM();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the buffer may go
    // afterwards; a null data pointer binds NULL.
    checkBind(sqlite3_bind_blob(m_vm, param, data, length, SQLITE_TRANSIENT));
}

void CppSQLite3Statement::bindNull(int param) {
    checkVM();
    checkBind(sqlite3_bind_null(m_vm, param));
}

void CppSQLite3Statement::reset() {
    checkVM();
    const int rc = sqlite3_reset(m_vm);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

void CppSQLite3Statement::finalize() {
    if (!m_vm)
        return;
    const int rc = sqlite3_finalize(m_vm);
    // Cleared before the throw, so the destructor does not finalize the same statement twice.
    m_vm = nullptr;
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

} // namespace velkin
