// tavel's own application wrapper, used when no tclapp is found.  It takes
// the command line that the build tool gives tclapp and writes either a
// starkit that any tclsh 8.6 runs or a standalone executable made from one of
// tavel's (ZIP-based) basekits.
#pragma once

#include <string>

#include "support/text.hpp"

namespace wrap {

// Wraps an application.  `args` are tclapp's arguments: the loader script and
// file patterns relative to `root`, then -archive <repo>..., -out <path>,
// optionally -prefix <basekit>, -follow, and -pkgref "<name> <version>"....
// What is packed is written to the log file `log` (created or truncated).
//
// With -prefix the result is the basekit's runtime followed by one ZIP archive
// of the basekit's own entries, main.tcl (which starts the loader), the files
// and the required packages; without it, a Tcl script that unpacks the same
// archive (minus the basekit) into a per-user cache and runs it there.
// Required packages come from the repositories, else from the package path of
// the Tcl shell `tclsh`, each with all of its directory (or its module file).
//
// For a `foreign` platform (another than the one tavel runs on; empty for
// this one) only pure-Tcl packages can be packed: a package of the project or
// a required one that holds a shared library is refused.
//
// Raises an error whose message is the reason (a missing package names itself
// and every place that was searched; refused packages are all named, with
// their shared libraries).
void app(const StringList& args, const std::string& root, const std::string& tclsh, const std::string& log,
         const std::string& foreign = "");

// The header of a starkit of the application `app`: a Tcl script that ends
// in a Ctrl-Z byte, after which the ZIP archive follows.  A kit for Tcl 9
// (`tcl9`) starts from sh with a Tcl 9 shell; another names tclsh.
std::string kit_header(const std::string& app, bool tcl9 = false);

}  // namespace wrap
