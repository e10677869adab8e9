#pragma once

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace velkin {

// A stepping result of one statement. Field access by index or by column name; NULL fields
// give the caller's default. Move-only; a query made from a statement does not own it.
class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVm);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    ~CppSQLite3Query();

    int numFields() const;
    int fieldIndex(const std::string& name) const;
    std::string fieldName(int field) const;
    int fieldDataType(int field) const;
    bool fieldIsNull(int field) const;
    bool fieldIsNull(const std::string& name) const { return fieldIsNull(fieldIndex(name)); }

    // The raw text of a field (its bytes as SQLite gives them), empty for NULL.
    std::string fieldValue(int field) const;
    std::string fieldValue(const std::string& name) const { return fieldValue(fieldIndex(name)); }

    int getIntField(int field, int nullValue = 0) const;
    int getIntField(const std::string& name, int nullValue = 0) const { return getIntField(fieldIndex(name), nullValue); }
    long long getInt64Field(int field, long long nullValue = 0) const;
    long long getInt64Field(const std::string& name, long long nullValue = 0) const {
        return getInt64Field(fieldIndex(name), nullValue);
    }
    std::string getStringField(int field, const std::string& nullValue = {}) const;
    std::string getStringField(const std::string& name, const std::string& nullValue = {}) const {
        return getStringField(fieldIndex(name), nullValue);
    }

    bool eof() const;
    void nextRow();
    void finalize();

private:
    void checkVM() const;
    void checkField(int field) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_vm = nullptr;
    bool m_eof = true;
    int m_cols = 0;
    bool m_ownVm = false;
};

} // namespace velkin
