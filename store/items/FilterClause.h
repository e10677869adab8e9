#pragma once

#include "store/records/FilterSettings.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkin {

class CppSQLite3Statement;

namespace items {

// A piece of SQL with the values that go with its '?' parameters, in order.
struct BoundSql {
    using Value = std::variant<std::string, int>;
    std::string sql;
    std::vector<Value> params;

    // Binds `params` from position `first` on.
    void BindTo(CppSQLite3Statement& statement, int first = 1) const;
};

// Splits a search or tag text into its tokens at blanks and commas.
std::vector<std::string> SplitTokens(std::string_view text);

// The tail of the list view's query for `filter`: " WHERE …", the ordering, the paging and
// ";". Search and tag tokens are matched as substrings, never as patterns: without a
// `contentKey` with LIKE … ESCAPE '\' (so a user's '%' or '_' is no wildcard), ignoring
// ASCII case; with one, scrambled as the stored texts are and matched with instr(), which
// respects case.
BoundSql BuildFilterClause(const FilterSettings& filter, std::string_view contentKey);

// The list view's whole query for `filter`, selecting `columns` of vk_item and vk_tree, with
// the matching of BuildFilterClause. A page of an ordered list costs the sort of the matching
// items' keys and the reading of the page's rows only.
BoundSql BuildListQuery(const FilterSettings& filter, std::string_view contentKey, std::string_view columns);

} // namespace items
} // namespace velkin
