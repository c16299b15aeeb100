// The archive at the end of the running executable, served as a read-only
// Tcl filesystem under the executable's own path: <exe>/lib/tcl8.6/init.tcl
// is the entry lib/tcl8.6/init.tcl (lib/tcl9.0 for Tcl 9).
#pragma once

#include <cstdint>
#include <string>

#include "archive.hpp"

namespace zipfs {

struct Mounted {
    archive::Found found = archive::Found::none;
    std::string damage;       // what is wrong, when damaged
    std::uint64_t start = 0;  // where the archive begins in the file, when whole
};

// Maps the executable at `exe` (its real path) and indexes the archive at its
// end; a whole archive is registered as a filesystem under `exe`.
Mounted mount(const std::string& exe);

// The mount point: the executable's real path ("" when nothing is mounted).
const std::string& root();
// True when the mounted archive holds `rel` (a path below the root).
bool has(const std::string& rel);

}  // namespace zipfs
