// Tcl's glob: answered here directly for plain patterns in a directory, by
// the Tcl library for every other case (braces, backslashes, a home
// directory), with the same results either way.
#pragma once

#include <string>
#include <vector>

namespace tcl {

// glob -nocomplain -directory dir pattern...; `types` as for glob -types ("f", "d", or empty).
// Results come in the order the directory lists them, each the path of a file
// on disk: a name that Tcl cannot read in the system encoding (a byte that is
// no UTF-8, in a UTF-8 locale) comes as its bytes, not as what Tcl made of it.
std::vector<std::string> glob(const std::string& dir, const std::vector<std::string>& patterns,
                              const std::string& types = {});

}  // namespace tcl
