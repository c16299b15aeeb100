/*
 * Lists one directory level, sorted because directory_iterator gives its entries in no specified
 * order.
 */
#include "common/dirs.hpp"

#include <algorithm>
#include <filesystem>

StringList Entries(const std::string& dir) {
    StringList names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
