// Reading ZIP archives, also those that follow other data in a file (a
// program, a script) with offsets that count from the file's start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/zipwriter.hpp"

namespace zip {

// The entries of an archive as stored, to be carried into a new one
// unchanged, and where the archive begins in its file.
struct Contents {
    // The bytes of the file before the first entry: what the archive follows.
    std::string prefix;
    std::vector<RawEntry> entries;  // in the archive's order
};

// Reads the archive in `path`.  Raises an error with the system's message when
// the file cannot be read, and "\"$path\" is not a ZIP archive" when it holds
// none (or a damaged one).
Contents read_raw(const std::string& path);

}  // namespace zip
