/*
 * Turns tables into aligned text and returns sorted or filtered copies of them. Cells are looked
 * up through value, so a row that lacks a requested column raises instead of counting as empty.
 * The first row stands in for the whole table: its keys are the default columns for output and for
 * sorting. Formatting gathers the full cells, measures them, and blanks repeats last.
 */
#include "support/dictable.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "support/error.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

namespace dictable {

const std::string& value(const Row& row, const std::string& key) {
    // A linear search: with a duplicate key the first entry wins.
    for (const auto& [k, v] : row)
        if (k == key) return v;
    throw Error({"TCL", "LOOKUP", "DICT", key}, "key \"" + key + "\" not known in dictionary");
}

std::string format(const Table& table, const FormatOptions& options) {
    if (table.empty()) return {};

    StringList columns = options.columns;
    std::map<std::string, std::string> labels;
    for (const auto& [k, v] : table.front()) labels[k] = k;
    for (const auto& [k, v] : options.headers) labels[k] = v;
    if (columns.empty())
        for (const auto& [k, v] : table.front()) columns.push_back(k);

    // Rows as vectors of shown values; the header and rule rows are not blanked.
    std::vector<StringList> rows;
    if (options.showheaders) {
        StringList header;
        // A column that neither the first row nor options.headers names is headed by its own key.
        for (const auto& c : columns) header.push_back(labels.count(c) ? labels[c] : c);
        rows.push_back(header);
    }
    size_t first_data = rows.size();
    for (const auto& row : table) {
        StringList values;
        for (const auto& c : columns) values.push_back(value(row, c));
        rows.push_back(values);
    }

    // Widths come from the full cells, before any blanking: a header "id" over "7" and "1234"
    // gives max(2, 1, 4) = 4 and a rule of four hyphens.
    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& r : rows)
        for (size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], char_length(r[i]));

    if (options.showheaders) {
        StringList rule;
        for (size_t w : widths) rule.push_back(std::string(w, '-'));
        rows.insert(rows.begin() + 1, rule);
        ++first_data;
    }

    std::string out;
    StringList previous(columns.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        StringList shown = rows[r];
        for (size_t i = 0; i < columns.size(); ++i) {
            if (contains(options.skipsame, columns[i]) && shown[i] == previous[i]) shown[i].clear();
        }
        // Keeps the unblanked row, so a run of equal values stays blank after its first: a, a, a
        // shows one a and two blanks.
        previous = rows[r];
        std::string line = options.leader;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i) line += options.sep;
            line += pad(shown[i], widths[i]);
        }
        if (r) out += '\n';
        out += line;
    }
    return out;
}

void puts(const Table& table, const FormatOptions& options) { ::print(format(table, options)); }

namespace {

struct ColumnSpec {
    std::string key;
    bool numeric = false, nocase = false, decreasing = false;
};

double Number(const std::string& s) {
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use; only blanks may follow, so "12 " passes
    // while "12x" raises.
    std::string rest = trim(std::string(end));
    if (end == begin || !rest.empty())
        throw Error({"TCL", "VALUE", "NUMBER"}, "expected floating-point number but got \"" + s + "\"");
    return d;
}

int Compare(const ColumnSpec& c, const Row& a, const Row& b) {
    const std::string& va = value(a, c.key);
    const std::string& vb = value(b, c.key);
    int r;
    if (c.numeric) {
        double x = Number(va), y = Number(vb);
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else if (c.nocase) {
        std::string x = to_lower(va), y = to_lower(vb);
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else {
        r = va < vb ? -1 : (va > vb ? 1 : 0);
    }
    // Negating leaves 0 at 0, so ties still fall to the next key. For 9 against 10, -numeric gives
    // -1 and -decreasing turns it into 1, placing 10 first.
    return c.decreasing ? -r : r;
}

}  // namespace

Table sort(Table table, const std::vector<StringList>& order) {
    // With fewer than two rows nothing is compared, and the words in `order` are not parsed
    // either.
    if (table.size() <= 1) return table;
    std::vector<ColumnSpec> columns;
    if (order.empty()) {
        for (const auto& [k, v] : table.front()) columns.push_back({k});
    } else {
        for (StringList words : order) {
            ColumnSpec c;
            c.key = lshift(words);
            foroption(words, {{"-numeric", [&] { c.numeric = true; }},
                              {"-nocase", [&] { c.nocase = true; }},
                              {"-decreasing", [&] { c.decreasing = true; }}});
            columns.push_back(c);
        }
    }
    std::stable_sort(table.begin(), table.end(), [&](const Row& a, const Row& b) {
        for (const auto& c : columns) {
            int r = Compare(c, a, b);
            if (r != 0) return r < 0;
        }
        // Rows equal on each key compare false both ways, which keeps their input order.
        return false;
    });
    return table;
}

Table filter(const Table& table, const std::vector<std::pair<std::string, std::string>>& patterns) {
    std::map<std::string, std::string> last;
    for (const auto& [k, p] : patterns) last[k] = p;
    Table out;
    for (const auto& row : table) {
        bool pass = true;
        // No early exit: a row already rejected still raises if it lacks a later column.
        for (const auto& [k, p] : last)
            if (!tcl::string_match(p, value(row, k))) pass = false;
        if (pass) out.push_back(row);
    }
    return out;
}

}  // namespace dictable
