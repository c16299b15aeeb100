// Parses arbitrary bytes as teacup's CSV listing, and shows the rows as the
// teapot tool does.  What the callers rely on must hold: one row per line
// after the header (an empty line too), each key once per row, every column
// of the header among them with the value that its place on the line holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/packages/teacup.hpp"
#include "support/dictable.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = (tcl::find_executable("fuzz"), true);
    (void)init;
    std::string text(reinterpret_cast<const char*>(data), size);
    teacup::Listing rows = teacup::parse_listing(text);
    if (text.empty()) {
        if (!rows.empty()) std::abort();
        return 0;
    }
    StringList lines = split(text, '\n');
    if (rows.size() != lines.size() - 1) std::abort();
    StringList columns = split(lines[0], ',');
    for (size_t i = 0; i < rows.size(); ++i) {
        const dictable::Row& row = rows[i];
        StringList values = split(lines[i + 1], ',');
        std::set<std::string> keys;
        for (const auto& [k, v] : row)
            if (!keys.insert(k).second) std::abort();
        for (size_t j = 0; j < columns.size(); ++j) {
            const std::string& c = columns[j];
            if (!keys.count(c)) std::abort();
            // A name that the header repeats, or "" beside surplus values,
            // keeps the last of its values.
            bool once =
                std::count(columns.begin(), columns.end(), c) == 1 && (!c.empty() || values.size() <= columns.size());
            if (once && dictable::value(row, c) != (j < values.size() ? values[j] : std::string())) std::abort();
        }
    }
    // The teapot tool's table of the listing, headers and all.
    dictable::FormatOptions options{.columns = columns, .showheaders = true};
    (void)dictable::format(rows, options);
    return 0;
}
