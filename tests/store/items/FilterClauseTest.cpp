// The list view's WHERE clause, ordering and paging as built from FilterSettings.

#include "store/items/FilterClause.h"
#include "store/fields/ScrambleText.h"
#include "store/items/ItemSql.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velkin::items {
namespace {

using Params = std::vector<BoundSql::Value>;

// Builds settings by naming only the fields a case changes; the rest keep the defaults of
// FilterSettings. The codes go in through pointers to members, so one list can mix any of the
// uint8_t fields.
FilterSettings Filter(std::initializer_list<std::pair<uint8_t FilterSettings::*, uint8_t>> codes,
                      const char* search = "", const char* tags = "", int first = 0, int count = 0) {
    FilterSettings f;
    for (const auto& [field, value] : codes)
        f.*field = value;
    // strncpy adds no terminator when the text fills the given length. A text that long ends only
    // at the last byte of the array, which keeps the value FilterSettings gave it.
    std::strncpy(f.searchText, search, sizeof f.searchText - 1);
    std::strncpy(f.tagText, tags, sizeof f.tagText - 1);
    f.firstRow = first;
    f.rowCount = count;
    return f;
}

TEST(FilterClause, ConditionsOrderingAndPaging) {
    using F = FilterSettings;
    struct Case {
        FilterSettings filter;
        std::string sql;
        // The values in the order of the question marks in sql, text and numbers mixed.
        Params params;
    };
    const std::string like = " LIKE ? ESCAPE '\\'";
    // Codes outside a field's range add nothing: state 7, folder 9 and isProtected 3 leave only
    // n8Conflict<2, the condition that conflicted 1 or 2 replaces. A direction without a valid
    // orderBy is dropped as well. Tags come before the search text and paging comes last, in the
    // SQL and in the parameters alike. Scope 0 uses the tokens once for the title and once for the
    // address, so "ab,cd" binds four values. Either paging number alone is enough for a LIMIT, as
    // 20 and 0 show.
    const Case cases[] = {
        {Filter({}), " WHERE n8Conflict<2;", {}},
        {Filter({{&F::state, 1}}), " WHERE n8State=1 AND n8Conflict<2;", {}},
        {Filter({{&F::state, 7}, {&F::folder, 9}, {&F::isProtected, 3}}), " WHERE n8Conflict<2;", {}},
        {Filter({{&F::state, 2},
                 {&F::folder, 1},
                 {&F::isProtected, 1},
                 {&F::synchronised, 1},
                 {&F::conflicted, 1},
                 {&F::link, 1}}),
         " WHERE n8State=2 AND EXISTS(SELECT 1 FROM vk_tree WHERE vk_tree.szUuid=vk_item.szUuid AND nChildren>0) AND "
         "szChecksum<>'' AND vk_item.bSynced=1 AND n8Conflict=1 AND szUrl<>'';",
         {}},
        {Filter({{&F::state, 3},
                 {&F::folder, 2},
                 {&F::isProtected, 2},
                 {&F::synchronised, 2},
                 {&F::conflicted, 2},
                 {&F::link, 2}}),
         " WHERE +n8State<2 AND NOT EXISTS(SELECT 1 FROM vk_tree WHERE vk_tree.szUuid=vk_item.szUuid AND nChildren>0) "
         "AND szChecksum='' AND vk_item.bSynced=0 AND n8Conflict=0 AND szUrl='';",
         {}},
        {Filter({{&F::orderBy, 1}}), " WHERE n8Conflict<2 ORDER BY nCreateTime ;", {}},
        {Filter({{&F::orderBy, 2}, {&F::direction, 1}}), " WHERE n8Conflict<2 ORDER BY nUpdateTime ASC;", {}},
        {Filter({{&F::orderBy, 3}, {&F::direction, 2}}), " WHERE n8Conflict<2 ORDER BY szTitleSort DESC;", {}},
        {Filter({{&F::orderBy, 4}, {&F::direction, 5}}), " WHERE n8Conflict<2 ORDER BY szUrlSort ;", {}},
        {Filter({{&F::orderBy, 5}, {&F::direction, 1}}), " WHERE n8Conflict<2;", {}},
        {Filter({}, "", "", 20, 0), " WHERE n8Conflict<2 LIMIT ?,? ;", {20, 0}},
        {Filter({{&F::orderBy, 1}, {&F::direction, 2}}, "", "", 0, 50),
         " WHERE n8Conflict<2 ORDER BY nCreateTime DESC LIMIT ?,? ;",
         {0, 50}},
        {Filter({}, " ,, , ", " , "), " WHERE n8Conflict<2;", {}},
        {Filter({{&F::searchScope, 1}}, "ab  cd"),
         " WHERE n8Conflict<2 AND szTitle" + like + " AND szTitle" + like + ";",
         {"%ab%", "%cd%"}},
        {Filter({{&F::searchScope, 2}}, "ab"), " WHERE n8Conflict<2 AND szUrl" + like + ";", {"%ab%"}},
        {Filter({{&F::searchScope, 0}}, "ab,cd"),
         " WHERE n8Conflict<2 AND ((szTitle" + like + " AND szTitle" + like + ")  OR (szUrl" + like + " AND szUrl" +
             like + "));",
         {"%ab%", "%cd%", "%ab%", "%cd%"}},
        {Filter({{&F::link, 1}, {&F::searchScope, 1}}, "it's", "work home", 5, 10),
         " WHERE n8Conflict<2 AND szUrl<>'' AND szTags" + like + " AND szTags" + like + " AND szTitle" + like +
             " LIMIT ?,? ;",
         {"%work%", "%home%", "%it's%", 5, 10}},
        {Filter({{&F::searchScope, 1}}, "50%_off\\"),
         " WHERE n8Conflict<2 AND szTitle" + like + ";",
         {"%50\\%\\_off\\\\%"}},
    };
    for (const Case& c : cases) {
        // The empty key selects the LIKE form of the text search, which is why no case here
        // expects instr().
        const BoundSql clause = BuildFilterClause(c.filter, "");
        EXPECT_EQ(clause.sql, c.sql);
        EXPECT_EQ(clause.params, c.params) << c.sql;
    }
}

TEST(FilterClause, PlainTokensAreEscapedScrambledOnesMatchedAsThemselves) {
    // Every printable character, alone and inside a token. Without a key the LIKE pattern holds
    // the token with each wildcard and escape character escaped; under a key the token is
    // scrambled and matched by instr(), which knows no wildcards and no case folding.
    for (const char* key : {"", "5a0c3e9f71b2d4", "0123456789abcd", "ffffffffffffff", "a1b2c3d4e5f6a7"}) {
        // The range starts just after the blank and leaves out the comma, because both separate
        // tokens: "a,z" would bind two parameters and fail the size check below.
        for (int c = 0x21; c < 0x7F; ++c) {
            if (c == ',')
                continue;
            const std::string token = std::string("a") + static_cast<char>(c) + "z";
            // Scope 1 looks at the title only, so one token binds exactly one value. Scope 0 would
            // bind it twice.
            const BoundSql clause = BuildFilterClause(Filter({{&FilterSettings::searchScope, 1}}, token.c_str()), key);
            ASSERT_EQ(clause.params.size(), 1u);
            const std::string pattern = std::get<std::string>(clause.params[0]);
            if (*key) {
                EXPECT_EQ(clause.sql, " WHERE n8Conflict<2 AND instr(szTitle,?)>0;");
                // instr() finds a substring by itself, so the bound value has no percent signs
                // around it.
                EXPECT_EQ(pattern, ScrambleText(token, key));
                continue;
            }
            EXPECT_EQ(clause.sql, " WHERE n8Conflict<2 AND szTitle LIKE ? ESCAPE '\\';");
            // With two characters or more, front and back are different percent signs and size() -
            // 2 below cannot wrap around.
            ASSERT_GE(pattern.size(), 2u);
            ASSERT_EQ(pattern.front(), '%');
            ASSERT_EQ(pattern.back(), '%');
            std::string unescaped;
            const std::string inner = pattern.substr(1, pattern.size() - 2);
            // Takes the escaping away again. For the token "a%z" the inner text is a, backslash,
            // %, z; the backslash is skipped, the % after it is taken as it is, and the result is
            // "a%z" once more.
            for (size_t i = 0; i < inner.size(); ++i) {
                if (inner[i] == '\\') {
                    // An escape character at the very end would escape the closing percent sign,
                    // and the index below would run past the text.
                    ASSERT_LT(i + 1, inner.size()) << token;
                    ++i;
                    EXPECT_TRUE(inner[i] == '%' || inner[i] == '_' || inner[i] == '\\');
                } else {
                    // A bare % or _ here would act as a wildcard and match titles that lack the
                    // token.
                    EXPECT_NE(inner[i], '%') << token;
                    EXPECT_NE(inner[i], '_') << token;
                }
                unescaped += inner[i];
            }
            EXPECT_EQ(unescaped, token);
        }
    }
}

// Runs of separators yield no empty tokens, so "c,,d" gives just two. The last case shows that the
// bytes of multi-byte UTF-8 characters are not taken for separators.
TEST(FilterClause, SplitTokensAtBlanksAndCommas) {
    EXPECT_EQ(SplitTokens(""), std::vector<std::string>{});
    EXPECT_EQ(SplitTokens(" , ,"), std::vector<std::string>{});
    EXPECT_EQ(SplitTokens("a b,c,,d "), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitTokens("\xe4\xb8\xad\xe6\x96\x87 x"), (std::vector<std::string>{"\xe4\xb8\xad\xe6\x96\x87", "x"}));
}

} // namespace
} // namespace velkin::items
