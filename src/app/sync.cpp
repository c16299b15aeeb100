/*
 * Finds a block of lines between two tagged marker lines and swaps its contents; tagreplace joins
 * the parts that tagsplit returns, where the begin marker ends `before` and the end marker opens
 * `after`, so both markers survive.
 */
#include "app/sync.hpp"

std::optional<TagSplit> tagsplit(const std::string& tag, const std::string& text) {
    const std::string begin = "# -tavel-" + tag + "-begin";
    const std::string end = "# -tavel-" + tag + "-end";
    enum { Before, During, After } state = Before;
    TagSplit parts;
    for (auto& line : split(text, '\n')) {
        switch (state) {
            case Before:
                if (starts_with(line, begin)) state = During;
                parts.before.push_back(std::move(line));
                break;
            case During:
                if (starts_with(line, end)) {
                    state = After;
                    parts.after.push_back(std::move(line));
                } else {
                    parts.block.push_back(std::move(line));
                }
                break;
            case After: parts.after.push_back(std::move(line)); break;
        }
    }
    // The end marker itself goes into `after`, so an empty `after` means that no end marker
    // followed a begin marker.
    if (parts.after.empty()) return std::nullopt;
    return parts;
}

std::string tagreplace(const std::string& tag, const std::string& text, const std::string& newblock) {
    auto parts = tagsplit(tag, text);
    if (!parts) return text;
    return join(parts->before, "\n") + "\n" + newblock + "\n" + join(parts->after, "\n");
}
