// Basekits: the single-file Tcl runtimes that standalone executables are built
// from.  One table lists those in the per-user basekit directory and those at
// the public teapot; `get` gives a basekit's file, fetching it when needed.
#pragma once

#include <string>

#include "app/packages/basekit_name.hpp"
#include "support/text.hpp"

namespace basekit {

// The basekits whose version has the same first two fields as `tclversion`:
// the local ones (the per-user basekit directory, then tavel's own basekits
// that are not also there), then those at the public teapot whose file name is not
// already listed.  Options: -source local|web|all (default all; any other
// value gives an empty table); an unknown option raises INVALID.
Table table(const std::string& tclversion, StringList options = {});
// Whether the basekit directory holds an entry named as the record's file
// (whatever it is); a local record for which it holds none is one of tavel's
// own basekits.
bool in_cache(const Record& record);
// The full path of the basekit's file, fetched first when its source is "web".
// FATAL "Could not retrieve basekit: ..." when the fetch fails, and
// "Basekit is not available." when no regular file is there.  A local record
// is looked for in the per-user directory, then, when that holds nothing of
// its name, among tavel's own basekits.
std::string get(const Record& record);
// The version of the Tcl in the basekit at `path`: the one its canonical name
// gives, else the patch level that the init.tcl of its archive requires, else
// "" when neither tells.
std::string tcl_version(const std::string& path);

}  // namespace basekit
