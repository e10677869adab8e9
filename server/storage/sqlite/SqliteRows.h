#pragma once

#include "server/storage/RecordColumns.h"
#include "store/sql/CppSQLite3Query.h"
#include "store/sql/CppSQLite3Statement.h"

#include <cstdint>
#include <string>
#include <string_view>

// The SQLite backend's side of the row tables (server/storage/RecordColumns.h): a query's row
// and a statement's parameters as the shared reads and binds see them.
namespace velkin::server::sqlite {

class RowSource {
public:
    explicit RowSource(const CppSQLite3Query& query) : m_query(query) {}
    std::string Text(int column) const { return m_query.fieldValue(column); }
    int64_t Integer(int column) const { return m_query.getInt64Field(column); }
    bool Flag(int column) const { return m_query.getInt64Field(column) != 0; }

private:
    const CppSQLite3Query& m_query;
};

// Binds the values it is given to one parameter after another, from `first` on.
class ParamSink {
public:
    ParamSink(CppSQLite3Statement& statement, int first) : m_statement(statement), m_next(first) {}
    void Text(std::string_view value) { m_statement.bind(m_next++, value); }
    void Integer(int64_t value) { m_statement.bind(m_next++, static_cast<long long>(value)); }
    void Flag(bool value) { m_statement.bind(m_next++, value ? 1 : 0); }

private:
    CppSQLite3Statement& m_statement;
    int m_next;
};

// The record in the query's current row, its columns from `at` on (rows::ColumnList order).
template <class Record> Record ReadRecord(const CppSQLite3Query& query, int at = 0) {
    return rows::ReadRecord<Record>(RowSource(query), at);
}

// The stored row in the query's current row, selected as rows::kStoredColumns<Record>.
template <class Record> StoredRows::Row<Record> ReadStoredRow(const CppSQLite3Query& query) {
    return rows::ReadStoredRow<Record>(RowSource(query));
}

// "INSERT [OR REPLACE] INTO <table> (notebook_id, <stored columns>) VALUES (?, …);", to be bound
// by BindStoredRow.
template <class Record> std::string InsertStoredRow(bool replace) {
    const auto& columns = rows::kStoredColumns<Record>;
    std::string sql = replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ";
    sql += rows::Table<Record>::kName;
    sql += " (notebook_id, " + rows::ColumnList(columns) + ") VALUES (?";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += ", ?";
    return sql + ");";
}

template <class Record>
void BindStoredRow(CppSQLite3Statement& statement, long long notebookId, const Record& record, uint32_t time,
                   bool deleted) {
    statement.bind(1, notebookId);
    ParamSink sink(statement, 2);
    rows::BindStoredRow(sink, record, time, deleted);
}

} // namespace velkin::server::sqlite
