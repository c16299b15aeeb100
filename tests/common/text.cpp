/*
 * Finds substrings and masks footer times.
 */
#include "common/text.hpp"

#include <regex>

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string MaskTime(const std::string& page) {
    static const std::regex stamp(R"((Generated (from \S+ )?on )[^<]*(</i>))");
    // Group 2 lies inside group 1, so the closing tag is $3.
    return std::regex_replace(page, stamp, "$1TIME$3");
}
