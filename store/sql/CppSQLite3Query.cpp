/*
 * Walks the rows of a prepared statement that its maker has already stepped once, so a first row
 * can be read before nextRow is called. The getters read the current row straight from SQLite and
 * throw on a null statement or a bad index. The ownership flag decides whether the statement is
 * finalized here or left to its real owner.
 */
#include "store/sql/CppSQLite3Query.h"

#include "store/sql/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <utility>

namespace velkin {

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVm)
    : m_db(db), m_vm(vm), m_eof(eof), m_cols(sqlite3_column_count(vm)), m_ownVm(ownVm) {}

// The source is left with a null statement and no ownership, so the statement is not finalized
// twice, and later reads through the source throw in checkVM.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_vm(std::exchange(other.m_vm, nullptr)),
      m_eof(std::exchange(other.m_eof, true)), m_cols(std::exchange(other.m_cols, 0)),
      m_ownVm(std::exchange(other.m_ownVm, false)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
    if (this != &other) {
        if (m_ownVm && m_vm)
            sqlite3_finalize(m_vm);
        m_db = std::exchange(other.m_db, nullptr);
        m_vm = std::exchange(other.m_vm, nullptr);
        m_eof = std::exchange(other.m_eof, true);
        m_cols = std::exchange(other.m_cols, 0);
        m_ownVm = std::exchange(other.m_ownVm, false);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    if (m_ownVm && m_vm)
        sqlite3_finalize(m_vm);
}

void CppSQLite3Query::checkVM() const {
    if (!m_vm)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Query::checkField(int field) const {
    checkVM();
    if (field < 0 || field >= m_cols)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
}

int CppSQLite3Query::numFields() const {
    checkVM();
    return m_cols;
}

// The match is exact, case included, and the first of two equal column names wins; an unknown name
// throws instead of returning -1.
int CppSQLite3Query::fieldIndex(const std::string& name) const {
    checkVM();
    for (int i = 0; i < m_cols; ++i) {
        const char* col = sqlite3_column_name(m_vm, i);
        if (col && name == col)
            return i;
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field name requested");
}

std::string CppSQLite3Query::fieldName(int field) const {
    checkField(field);
    const char* col = sqlite3_column_name(m_vm, field);
    return col ? col : "";
}

int CppSQLite3Query::fieldDataType(int field) const {
    checkField(field);
    return sqlite3_column_type(m_vm, field);
}

bool CppSQLite3Query::fieldIsNull(int field) const { return fieldDataType(field) == SQLITE_NULL; }

std::string CppSQLite3Query::fieldValue(int field) const {
    checkField(field);
    const auto* text = sqlite3_column_text(m_vm, field);
    if (!text)
        return {};
    // The length is asked for after the text, when it counts the UTF-8 bytes just produced, so a
    // value with an embedded zero byte comes back whole.
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_vm, field)));
}

int CppSQLite3Query::getIntField(int field, int nullValue) const {
    return fieldIsNull(field) ? nullValue : sqlite3_column_int(m_vm, field);
}

long long CppSQLite3Query::getInt64Field(int field, long long nullValue) const {
    return fieldIsNull(field) ? nullValue : sqlite3_column_int64(m_vm, field);
}

std::string CppSQLite3Query::getStringField(int field, const std::string& nullValue) const {
    return fieldIsNull(field) ? nullValue : fieldValue(field);
}

bool CppSQLite3Query::eof() const {
    checkVM();
    return m_eof;
}

void CppSQLite3Query::nextRow() {
    checkVM();
    const int rc = sqlite3_step(m_vm);
    if (rc == SQLITE_ROW)
        return;
    m_eof = true;
    if (rc == SQLITE_DONE)
        return;
    // Finalize or reset can replace the connection's message, so it is copied first.
    const std::string message = sqlite3_errmsg(m_db);
    if (m_ownVm) {
        sqlite3_finalize(m_vm);
        m_vm = nullptr;
    } else {
        sqlite3_reset(m_vm);
    }
    throw CppSQLite3Exception(rc, message);
}

// A borrowed statement is only reset, which ends its read and leaves it usable by its owner.
// Afterwards even eof() throws, since the pointer is null either way.
void CppSQLite3Query::finalize() {
    if (m_vm && m_ownVm) {
        const int rc = sqlite3_finalize(m_vm);
        m_vm = nullptr;
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    } else if (m_vm) {
        sqlite3_reset(m_vm);
        m_vm = nullptr;
    }
    m_eof = true;
}

} // namespace velkin
