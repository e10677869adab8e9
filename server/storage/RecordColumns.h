#pragma once

#include "server/storage/SyncStorage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// The columns of the tables both storage backends keep, each named once with the record member
// it holds. Every statement's column list, every read of a result row and every bind of a record
// follows these lists, so no statement numbers a column by hand: a column added to a list goes
// into every statement at once and moves no other column's read.
namespace velkin::server::rows {

// One column of a table: its name and the member of the record it holds.
template <class Record, class Member> struct Field {
    std::string_view name;
    Member Record::*member;
};
template <class Record, class Member> Field(std::string_view, Member Record::*) -> Field<Record, Member>;

// What a column holds, as far as a backend cares: a client's text (any bytes), a number, or
// whether a row is a tombstone.
enum class Kind { Text, Integer, Flag };

struct Column {
    std::string_view name;
    Kind kind;
};

template <class Member> constexpr Kind KindOf() {
    if constexpr (std::is_same_v<Member, std::string>) {
        return Kind::Text;
    } else {
        static_assert(std::is_integral_v<Member>, "a record member is text or a number");
        return Kind::Integer;
    }
}

// The table of each record kind: its name, whether it keeps tombstones (a `deleted` flag) and its
// fields, identifier first. The synced kinds' rows also carry the server time they were stored at.
template <class Record> struct Table;

template <> struct Table<sync::ItemRecord> {
    using R = sync::ItemRecord;
    static constexpr std::string_view kName = "item";
    static constexpr bool kTombstones = true;
    static constexpr std::tuple kFields{Field{"uuid", &R::szUuid},
                                        Field{"create_time", &R::nCreateTime},
                                        Field{"open_url_key", &R::n8OpenUrlKey},
                                        Field{"paste_key", &R::n8PasteKey},
                                        Field{"browser", &R::n8Browser},
                                        Field{"state", &R::n8State},
                                        Field{"url", &R::szUrl},
                                        Field{"title_sort", &R::szTitleSort},
                                        Field{"url_sort", &R::szUrlSort},
                                        Field{"title", &R::szTitle},
                                        Field{"tags", &R::szTags},
                                        Field{"pwd_tip", &R::szPwdTip},
                                        Field{"checksum", &R::szChecksum},
                                        Field{"website_md5", &R::szWebsiteMd5},
                                        Field{"url_md5", &R::szUrlMd5}};
};

template <> struct Table<sync::DocRecord> {
    using R = sync::DocRecord;
    static constexpr std::string_view kName = "doc";
    static constexpr bool kTombstones = false;
    static constexpr std::tuple kFields{
        Field{"uuid", &R::szUuid}, Field{"doc_size", &R::nDocSize}, Field{"first_visible", &R::nFirstVisibleChar},
        Field{"doc", &R::szDoc},   Field{"login", &R::szLogin},     Field{"password", &R::szPassword}};
};

template <> struct Table<sync::TreeRecord> {
    using R = sync::TreeRecord;
    static constexpr std::string_view kName = "tree";
    static constexpr bool kTombstones = false;
    static constexpr std::tuple kFields{Field{"uuid", &R::szUuid}, Field{"children", &R::nChildren},
                                        Field{"parent", &R::szParentUuid}, Field{"previous", &R::szPreviousUuid},
                                        Field{"expand", &R::bExpand}};
};

template <> struct Table<sync::TagRecord> {
    using R = sync::TagRecord;
    static constexpr std::string_view kName = "tag";
    static constexpr bool kTombstones = true;
    static constexpr std::tuple kFields{Field{"uuid", &R::szUuid}, Field{"counts", &R::nCounts},
                                        Field{"title", &R::szTitle}};
};

// A notebook as a run and a sign-in see it (not the copy's StoredNotebook, which adds its
// account's e-mail and its times).
template <> struct Table<Notebook> {
    using R = Notebook;
    static constexpr std::string_view kName = "notebook";
    static constexpr std::tuple kFields{Field{"uuid", &R::uuid}, Field{"account_id", &R::accountId},
                                        Field{"name", &R::name}, Field{"server_key", &R::serverKey}};
};

template <class Record> constexpr size_t kFieldCount = std::tuple_size_v<decltype(Table<Record>::kFields)>;

// Calls `each(i, field)` for the record's fields in the order of its table.
template <class Record, class Each> constexpr void ForEachField(Each&& each) {
    std::apply(
        [&](const auto&... field) {
            size_t i = 0;
            (each(i++, field), ...);
        },
        Table<Record>::kFields);
}

// The record's own columns, in the order of its table.
template <class Record>
constexpr auto kRecordColumns = [] {
    std::array<Column, kFieldCount<Record>> columns{};
    ForEachField<Record>([&](size_t i, const auto& field) {
        using Member = std::remove_cvref_t<decltype(std::declval<Record&>().*(field.member))>;
        columns[i] = {field.name, KindOf<Member>()};
    });
    return columns;
}();

// A stored row of a synced kind: its time, for a kind with tombstones whether it is one, then the
// record's columns. kTimeAt, kDeletedAt and kRecordAt<Record> place them in a result row.
constexpr int kTimeAt = 0;
constexpr int kDeletedAt = 1;
template <class Record> constexpr int kRecordAt = Table<Record>::kTombstones ? 2 : 1;

template <class Record>
constexpr auto kStoredColumns = [] {
    std::array<Column, kRecordAt<Record> + kFieldCount<Record>> columns{};
    columns[kTimeAt] = {"time", Kind::Integer};
    if constexpr (Table<Record>::kTombstones)
        columns[kDeletedAt] = {"deleted", Kind::Flag};
    for (size_t i = 0; i < kFieldCount<Record>; ++i)
        columns[kRecordAt<Record> + i] = kRecordColumns<Record>[i];
    return columns;
}();

// "a, b, c", each name after `alias` ("t." for a table named t in a join).
inline std::string ColumnList(std::span<const Column> columns, std::string_view alias = {}) {
    std::string list;
    for (const Column& column : columns) {
        if (!list.empty())
            list += ", ";
        list += alias;
        list += column.name;
    }
    return list;
}

// Reads a record from a result row whose columns from `at` on are the record's, in the order of
// kRecordColumns. `source` is the backend's view of the row: Text(column), Integer(column).
template <class Record, class Source> Record ReadRecord(const Source& source, int at) {
    Record record;
    ForEachField<Record>([&](size_t i, const auto& field) {
        auto& value = record.*(field.member);
        using Member = std::remove_cvref_t<decltype(value)>;
        const int column = at + static_cast<int>(i);
        if constexpr (KindOf<Member>() == Kind::Text)
            value = source.Text(column);
        else
            value = static_cast<Member>(source.Integer(column));
    });
    return record;
}

// Reads a stored row from a result row whose columns are kStoredColumns<Record>. `source` also
// gives Flag(column).
template <class Record, class Source> StoredRows::Row<Record> ReadStoredRow(const Source& source) {
    StoredRows::Row<Record> row;
    row.time = static_cast<uint32_t>(source.Integer(kTimeAt));
    if constexpr (Table<Record>::kTombstones)
        row.deleted = source.Flag(kDeletedAt);
    row.record = ReadRecord<Record>(source, kRecordAt<Record>);
    return row;
}

// Hands the record's values to `sink` in the order of kRecordColumns: Text(std::string_view),
// Integer(int64_t).
template <class Record, class Sink> void BindRecord(Sink& sink, const Record& record) {
    ForEachField<Record>([&](size_t, const auto& field) {
        const auto& value = record.*(field.member);
        using Member = std::remove_cvref_t<decltype(value)>;
        if constexpr (KindOf<Member>() == Kind::Text)
            sink.Text(std::string_view(value));
        else
            sink.Integer(static_cast<int64_t>(value));
    });
}

// Hands a stored row's values to `sink` in the order of kStoredColumns<Record>; `deleted` is
// dropped for a kind without tombstones. `sink` also takes Flag(bool).
template <class Record, class Sink> void BindStoredRow(Sink& sink, const Record& record, uint32_t time, bool deleted) {
    sink.Integer(static_cast<int64_t>(time));
    if constexpr (Table<Record>::kTombstones)
        sink.Flag(deleted);
    BindRecord(sink, record);
}

} // namespace velkin::server::rows
