// Table output: layout, sorting and filtering.
#include <gtest/gtest.h>

#include "support/dictable.hpp"
#include "support/error.hpp"

using dictable::Row;
using dictable::Table;

// Covers the three table operations on small literal tables: format lays rows out as text, sort
// orders them by a list of keys with flags, and filter keeps the rows that match glob patterns.
// Expected texts are compared whole, trailing blanks included, so a change in padding shows up
// here. No rows means no text, even when headers are asked for.
TEST(DictableFormat, EmptyTableIsEmptyText) {
    dictable::FormatOptions o;
    o.showheaders = true;
    EXPECT_EQ(dictable::format({}, o), "");
}

TEST(DictableFormat, HeadersRuleAndPaddingOfEveryColumn) {
    Table t{{{"name", "a"}, {"value", "1"}}, {{"name", "bbb"}, {"value", "22"}}};
    dictable::FormatOptions o;
    o.sep = "  ";
    o.showheaders = true;
    // A column is as wide as its longest cell or label: "name" gives 4 and "value" gives 5, so "1"
    // gets four trailing blanks even in the last column.
    EXPECT_EQ(dictable::format(t, o), "name  value\n----  -----\na     1    \nbbb   22   ");
    // Only "value" gets a new label; "name" falls back to its key. The 12-character label widens
    // the column and its rule.
    o.headers = {{"value", "A long label"}};
    o.leader = "> ";
    EXPECT_EQ(dictable::format(t, o),
              "> name  A long label\n> ----  ------------\n> a     1           \n> bbb   22          ");
}

TEST(DictableFormat, ColumnsAndSkipSame) {
    Table t;
    for (std::string v : {"x", "x", "y", "x"}) t.push_back({{"k", v}, {"n", "1"}, {"z", "-"}});
    dictable::FormatOptions o;
    o.skipsame = {"k"};
    o.columns = {"n", "k"};
    // A cell is blanked only when it equals the one in the row directly above, so the last "x",
    // after "y", is shown again. The columns follow the order asked for, and "z" is left out.
    EXPECT_EQ(dictable::format(t, o), "1 x\n1  \n1 y\n1 x");
}

TEST(DictableSort, KeysFlagsAndStability) {
    Table t{
        {{"platform", "linux"}, {"version", "8.9"}, {"id", "1"}},
        {{"platform", "aix"}, {"version", "8.9"}, {"id", "2"}},
        {{"platform", "linux"}, {"version", "8.10"}, {"id", "3"}},
        {{"platform", "linux"}, {"version", "8.9"}, {"id", "4"}},
    };
    auto ids = [](const Table& rows) {
        std::string s;
        for (const auto& r : rows) s += dictable::value(r, "id");
        return s;
    };
    // Versions compare as plain strings, so "8.9" is greater than "8.10". Row 2 (aix) leads, then
    // the 8.9 rows 1 and 4, then row 3. Equal rows keep their input order even when decreasing.
    EXPECT_EQ(ids(dictable::sort(t, {{"platform"}, {"version", "-decreasing"}})), "2143");
    EXPECT_EQ(ids(dictable::sort(t, {{"platform"}, {"version"}})), "2314");
    Table n{{{"v", "10"}}, {{"v", "9"}}};
    EXPECT_EQ(dictable::value(dictable::sort(n, {{"v", "-numeric"}})[0], "v"), "9");
    EXPECT_EQ(dictable::value(dictable::sort(n, {})[0], "v"), "10");
    EXPECT_THROW(dictable::sort(n, {{"v", "-bogus"}}), Error);
    Table c{{{"v", "b"}}, {{"v", "A"}}};
    EXPECT_EQ(dictable::value(dictable::sort(c, {{"v", "-nocase"}})[0], "v"), "A");
    EXPECT_EQ(dictable::value(dictable::sort(c, {{"v"}})[0], "v"), "A");
}

// The case-blind order folds the case of every script, as lsort -nocase does.
TEST(DictableSort, NoCaseFoldsNonAsciiLetters) {
    dictable::Table t{{{"v", "\u00c9lan"}}, {{"v", "\u00e9clair"}}, {{"v", "Zebra"}}, {{"v", "apple"}}};
    StringList sorted;
    for (const auto& row : dictable::sort(t, {{"v", "-nocase"}})) sorted.push_back(dictable::value(row, "v"));
    EXPECT_EQ(sorted, (StringList{"apple", "Zebra", "\u00e9clair", "\u00c9lan"}));
}

TEST(DictableFilter, GlobPatterns) {
    Table t{{{"platform", "linux-x86_64"}}, {{"platform", "win32-ix86"}}, {{"platform", "linux-ix86"}}};
    EXPECT_EQ(dictable::filter(t, {{"platform", "linux-*"}}).size(), 2u);
    EXPECT_EQ(dictable::filter(t, {}).size(), 3u);
    // A later pattern for the same column replaces the earlier one: "win*" alone matches one row,
    // whereas requiring both would match none.
    EXPECT_EQ(dictable::filter(t, {{"platform", "linux-*"}, {"platform", "win*"}}).size(), 1u);
}
