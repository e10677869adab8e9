#include "store/items/FilterClause.h"

#include "store/fields/ScrambleText.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3Statement.h"

#include <cstring>

namespace velkin::items {
namespace {

std::string_view FixedField(const char (&field)[256]) {
    return std::string_view(field, strnlen(field, sizeof field));
}

// One substring condition per token, joined with " AND "; the tokens go to `params`. Plain
// texts are matched with "<column> LIKE ? ESCAPE '\'". Scrambled texts are matched with
// "instr(<column>,?)>0": LIKE would fold the ASCII case of the scrambled characters, which
// has nothing to do with the case of the plain ones, and so match texts it should not.
std::string SubstringGroup(const char* column, const std::vector<std::string>& tokens, std::string_view contentKey,
                           std::vector<BoundSql::Value>& params) {
    std::string group;
    for (const std::string& token : tokens) {
        if (!group.empty())
            group += " AND ";
        if (contentKey.empty()) {
            group += column;
            group += " LIKE ? ESCAPE '\\'";
            params.emplace_back(LikeAnywhere(token));
        } else {
            group += "instr(";
            group += column;
            group += ",?)>0";
            params.emplace_back(ScrambleText(token, contentKey));
        }
    }
    return group;
}

} // namespace

void BoundSql::BindTo(CppSQLite3Statement& statement, int first) const {
    int p = first;
    for (const Value& v : params) {
        if (const auto* text = std::get_if<std::string>(&v))
            statement.bind(p++, *text);
        else
            statement.bind(p++, std::get<int>(v));
    }
}

std::vector<std::string> SplitTokens(std::string_view text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find_first_of(" \t,", i);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > i)
            tokens.emplace_back(text.substr(i, stop - i));
        i = stop + 1;
    }
    return tokens;
}

namespace {

// The parts of the list view's query: its conditions (on vk_item alone), its order and whether
// it is paged; the conditions' values go to `params`.
struct FilterParts {
    std::string where;
    std::string orderColumn; // empty: no order
    std::string direction;   // " ASC", " DESC" or " "
    bool paged = false;
};

FilterParts Parts(const FilterSettings& f, std::string_view contentKey, std::vector<BoundSql::Value>& params) {
    std::vector<std::string> conditions;
    switch (f.state) {
    case 1:
        conditions.emplace_back("n8State=1");
        break;
    case 2:
        conditions.emplace_back("n8State=2");
        break;
    case 3:
        // Nearly every item is out of the trash: reading them through the state index would
        // visit the table in index order, a page at a time, instead of scanning it.
        conditions.emplace_back("+n8State<2");
        break;
    default:
        break;
    }
    // Written without a join so that the conditions can be tested before any tree row is read;
    // an item without a tree row (in the trash) has no children.
    if (f.folder == 1)
        conditions.emplace_back("EXISTS(SELECT 1 FROM vk_tree WHERE vk_tree.szUuid=vk_item.szUuid AND nChildren>0)");
    else if (f.folder == 2)
        conditions.emplace_back(
            "NOT EXISTS(SELECT 1 FROM vk_tree WHERE vk_tree.szUuid=vk_item.szUuid AND nChildren>0)");
    if (f.isProtected == 1)
        conditions.emplace_back("szChecksum<>''");
    else if (f.isProtected == 2)
        conditions.emplace_back("szChecksum=''");
    if (f.synchronised == 1)
        conditions.emplace_back("vk_item.bSynced=1");
    else if (f.synchronised == 2)
        conditions.emplace_back("vk_item.bSynced=0");
    // Never empty, so the clause always has its WHERE.
    conditions.emplace_back(f.conflicted == 1 ? "n8Conflict=1" : f.conflicted == 2 ? "n8Conflict=0" : "n8Conflict<2");
    if (f.link == 1)
        conditions.emplace_back("szUrl<>''");
    else if (f.link == 2)
        conditions.emplace_back("szUrl=''");

    const std::vector<std::string> tagTokens = SplitTokens(FixedField(f.tagText));
    if (!tagTokens.empty())
        conditions.push_back(SubstringGroup("szTags", tagTokens, contentKey, params));

    const std::vector<std::string> searchTokens = SplitTokens(FixedField(f.searchText));
    if (!searchTokens.empty()) {
        if (f.searchScope == 1) {
            conditions.push_back(SubstringGroup("szTitle", searchTokens, contentKey, params));
        } else if (f.searchScope == 2) {
            conditions.push_back(SubstringGroup("szUrl", searchTokens, contentKey, params));
        } else {
            const std::string titles = SubstringGroup("szTitle", searchTokens, contentKey, params);
            const std::string addresses = SubstringGroup("szUrl", searchTokens, contentKey, params);
            conditions.push_back("((" + titles + ")  OR (" + addresses + "))");
        }
    }

    FilterParts parts;
    parts.where = " WHERE ";
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (i)
            parts.where += " AND ";
        parts.where += conditions[i];
    }
    static constexpr const char* kOrderColumns[] = {"nCreateTime", "nUpdateTime", "szTitleSort", "szUrlSort"};
    if (f.orderBy >= 1 && f.orderBy <= 4) {
        parts.orderColumn = kOrderColumns[f.orderBy - 1];
        parts.direction = f.direction == 1 ? " ASC" : f.direction == 2 ? " DESC" : " ";
    }
    if (f.firstRow > 0 || f.rowCount > 0) {
        parts.paged = true;
        params.emplace_back(static_cast<int>(f.firstRow));
        params.emplace_back(static_cast<int>(f.rowCount));
    }
    return parts;
}

} // namespace

BoundSql BuildFilterClause(const FilterSettings& f, std::string_view contentKey) {
    BoundSql out;
    const FilterParts parts = Parts(f, contentKey, out.params);
    out.sql = parts.where;
    if (!parts.orderColumn.empty())
        out.sql += " ORDER BY " + parts.orderColumn + parts.direction;
    if (parts.paged)
        out.sql += " LIMIT ?,? ";
    out.sql += ";";
    return out;
}

BoundSql BuildListQuery(const FilterSettings& f, std::string_view contentKey, std::string_view columns) {
    BoundSql out;
    const FilterParts parts = Parts(f, contentKey, out.params);
    const std::string join = " LEFT JOIN vk_tree ON vk_item.szUuid=vk_tree.szUuid";
    if (parts.orderColumn.empty()) {
        out.sql = "SELECT " + std::string(columns) + " FROM vk_item" + join + parts.where;
        if (parts.paged)
            out.sql += " LIMIT ?,? ";
        out.sql += ";";
        return out;
    }
    // Only the matching items' row numbers and sort keys are sorted; the rows themselves, and
    // their tree rows, are read afterwards for the page alone. The row number breaks ties, so
    // that pages read one after the other neither repeat nor skip an item. The subquery keeps
    // a LIMIT (-1: none) so that SQLite runs it as it stands, and CROSS JOIN keeps it the outer
    // loop: its rows come out in its order, without a second sort of whole rows.
    out.sql = "SELECT " + std::string(columns) + " FROM (SELECT rowid AS nListRow," + parts.orderColumn +
              " AS vListKey FROM vk_item" + parts.where + " ORDER BY vListKey" + parts.direction + ",nListRow LIMIT " +
              (parts.paged ? "?,?" : "-1") + ") AS k CROSS JOIN vk_item ON vk_item.rowid=k.nListRow" + join + ";";
    return out;
}

} // namespace velkin::items
