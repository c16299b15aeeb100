// Tables of rows (insertion-ordered maps of column to value): aligned text
// output, sorting and filtering.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/text.hpp"

namespace dictable {

using Row = std::vector<std::pair<std::string, std::string>>;
using Table = std::vector<Row>;

struct FormatOptions {
    std::string leader;        // put at the start of every line
    std::string sep = " ";     // between adjacent columns
    StringList columns;        // shown columns; default: the first row's keys
    bool showheaders = false;  // a header row and a rule of hyphens under it
    Row headers;               // labels replacing the keys in the header row
    StringList skipsame;       // columns blanked where equal to the row above
};

// One line per row, no newline after the last; "" for a table without rows.
std::string format(const Table& table, const FormatOptions& options = {});
// Prints format(...) and a newline.
void puts(const Table& table, const FormatOptions& options = {});
// A stable sort.  Each sort key is a column name followed by any of
// -numeric, -nocase, -decreasing; with none, every column of the first row in
// order, as plain increasing string comparisons.
Table sort(Table table, const std::vector<StringList>& order = {});
// The rows whose value in every named column matches its glob pattern
// (string match rules); a key given twice counts with its last pattern.
Table filter(const Table& table, const std::vector<std::pair<std::string, std::string>>& patterns);

// The value of `key` in `row`; raises when the row has no such column.
const std::string& value(const Row& row, const std::string& key);

}  // namespace dictable
