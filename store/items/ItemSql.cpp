/*
 * Shapes values for the item statements and runs the store's single-column UPDATE. Texts are cut,
 * addresses normalised and LIKE patterns escaped here before callers bind them. SetFieldOn joins
 * table and column names into its SQL, so it checks both against what the database has before it
 * builds the statement.
 */
#include "store/items/ItemSql.h"

#include "base/Utf8.h"
#include "store/sql/CppSQLite3DB.h"

#include <array>

namespace velkin::items {

std::string CutText(std::string_view text, size_t limit) {
    return std::string(utf8::CutAtCharBoundary(text, limit));
}

NormalisedUrl LinkAddress(std::string_view address) {
    NormalisedUrl url = NormaliseUrl(address);
    // An empty websiteMd5 tells FindWebsiteLogin that there is no website, and an empty urlMd5
    // makes AddLinkItem skip its duplicate search.
    if (url.stored.empty()) {
        url.urlMd5.clear();
        url.websiteMd5.clear();
    }
    return url;
}

std::string LikeAnywhere(std::string_view token) {
    std::string pattern = "%";
    pattern.reserve(token.size() + 8);
    for (const char c : token) {
        // "50%_a" becomes "%50\%\_a%"; unescaped, its own '%' and '_' would act as wildcards.
        if (c == '%' || c == '_' || c == '\\')
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern.push_back('%');
    return pattern;
}

bool SetFieldOn(CppSQLite3DB& db, std::string_view table, std::string_view column, std::string_view value,
                std::string_view uuid) {
    // Only the tables whose rows are keyed by szUuid and carry bSynced; vk_item and vk_tag also
    // keep the time of their last change.
    static constexpr std::array<std::string_view, 4> kTables = {"vk_item", "vk_tag", "vk_doc", "vk_tree"};
    bool knownTable = false;
    for (const std::string_view t : kTables)
        knownTable = knownTable || t == table;
    if (!knownTable || column.empty() || column == "szUuid")
        return false;
    // The name is compared as a bound value, so text that is not exactly a column of this table
    // finds no row and never reaches the UPDATE.
    CppSQLite3Statement probe = db.compileStatement("SELECT count(*) FROM pragma_table_info(?) WHERE name=?");
    probe.bind(1, table);
    probe.bind(2, column);
    {
        CppSQLite3Query q = probe.execQuery();
        if (q.eof() || q.getIntField(0) == 0)
            return false;
    }
    std::string sql = "UPDATE " + std::string(table) + " SET " + std::string(column) + "=?,";
    if (table == "vk_item" || table == "vk_tag")
        sql += "nUpdateTime=strftime('%s','now'),";
    sql += "bSynced=0 where szUuid=?";
    CppSQLite3Statement s = db.compileStatement(sql);
    s.bind(1, value);
    s.bind(2, uuid);
    return s.execDML() > 0;
}

} // namespace velkin::items
