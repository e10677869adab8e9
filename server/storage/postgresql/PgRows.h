#pragma once

#include "server/storage/RecordColumns.h"
#include "server/storage/postgresql/PgConnection.h"

#include <cstdint>
#include <string>
#include <string_view>

// The PostgreSQL backend's side of the row tables (server/storage/RecordColumns.h): a result's
// row and a statement's parameters as the shared reads and binds see them.
namespace velkin::server::pg {

class RowSource {
public:
    RowSource(const Result& result, int row) : m_result(result), m_row(row) {}
    std::string Text(int column) const { return m_result.Bytes(m_row, column); }
    int64_t Integer(int column) const { return m_result.Int(m_row, column); }
    bool Flag(int column) const { return m_result.Bool(m_row, column); }

private:
    const Result& m_result;
    int m_row;
};

class ParamSink {
public:
    explicit ParamSink(Params& params) : m_params(params) {}
    void Text(std::string_view value) { m_params.Bytes(value); }
    void Integer(int64_t value) { m_params.Int(value); }
    void Flag(bool value) { m_params.Bool(value); }

private:
    Params& m_params;
};

// A client's text can hold any bytes, so the record tables keep it as bytea; every number is a
// bigint.
constexpr std::string_view TypeOf(rows::Kind kind) {
    switch (kind) {
    case rows::Kind::Text:
        return "bytea";
    case rows::Kind::Integer:
        return "bigint";
    case rows::Kind::Flag:
        return "boolean";
    }
    return "bytea";
}

// The record in row `row` of the result, its columns from `at` on (rows::ColumnList order).
template <class Record> Record ReadRecord(const Result& result, int row, int at = 0) {
    return rows::ReadRecord<Record>(RowSource(result, row), at);
}

// The stored row in row `row` of the result, selected as rows::kStoredColumns<Record>.
template <class Record> StoredRows::Row<Record> ReadStoredRow(const Result& result, int row) {
    return rows::ReadStoredRow<Record>(RowSource(result, row));
}

// Adds a stored row's values to `params` in the order of rows::kStoredColumns<Record>.
template <class Record> void BindStoredRow(Params& params, const Record& record, uint32_t time, bool deleted) {
    ParamSink sink(params);
    rows::BindStoredRow(sink, record, time, deleted);
}

} // namespace velkin::server::pg
