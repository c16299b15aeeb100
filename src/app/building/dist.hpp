// Distribution sets: the archives that the project file declares with "dist",
// each a ZIP file of built executables, library archives and files of the tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/text.hpp"

namespace dist {

// Archive path (relative, "/" separators) and the file on disk, in map order.
using FileMap = std::vector<std::pair<std::string, std::string>>;

// The files of a declared set for `plat` (the current platform when empty):
// its patterns merged in declaration order, a later pattern's file replacing an
// earlier one's under the same archive path, which keeps its first position.
// A pattern that reaches outside the project tree is FATAL.  The patterns
// that name one file literally (no glob characters) and find nothing there
// are added to `missing` when it is given.
FileMap filemap(const std::string& set, const std::string& plat = {}, StringList* missing = nullptr);
// "<name>-<version>-<set>.zip", with "%platform" in the set name replaced.
std::string zipname(const std::string& set, const std::string& plat = {});
// Writes the set's archive into `dir` (the current directory when empty),
// its entries under one folder named after the project, in dictionary order;
// a warning after "Making ..." names each literal file of the set that is not
// there.
void make(const std::string& set, const std::string& plat = {}, const std::string& dir = {});

}  // namespace dist
