// The package search: where a Tcl shell finds a required package, and which
// packages loading it brings in.  The wrapper packs what it finds; the
// built-in package manager copies it into tavel's own teapot.
#pragma once

#include <string>
#include <vector>

#include "support/text.hpp"

namespace pkgsearch {

// A package as the search found it: a directory whose pkgIndex.tcl declared
// it, or a Tcl module file found below a module path.
struct Package {
    std::string name, version;
    bool module = false;
    std::string path;  // the directory, or the module file
    std::string root;  // for a module: the module path it was found under
    bool own = false;  // part of the Tcl shell's own library, which every shell has
};

// What the search found for one required package.
struct Lookup {
    std::string ref;        // as asked: "name ?requirement?"
    bool missing = false;   // no version that satisfies the requirement anywhere
    StringList looked;      // with `missing`: every place searched, in order
    bool placeless = false; // found, but declared by no directory or module file
    // The package itself first (unless placeless), then every package that
    // loading it brought in, each once.
    std::vector<Package> packages;
    StringList notes;       // why loading it failed, when it did
};

// Looks each of `refs` ("name ?requirement?") up with the Tcl shell `tclsh`:
// first in the directories `first` alone, then with the shell's own package
// and module paths after them, and takes the highest version that satisfies
// the requirement in the first place that has one.  It is then loaded, with
// every directory on the path, to learn what it needs.  Each package is
// looked up and loaded in an interpreter of its own, so that whatever a
// package does when it loads (to global variables, to commands) touches
// neither the search nor the next package.  TCLLIBPATH and TCL8_6_TM_PATH of
// this process are not passed on: the search sees only what it is given and
// what the shell finds by itself.
//
// Raises an error (no code) when the shell cannot be run or the search ends
// early, for instance because a package called exit while it loaded.
// With `system`, that gets the shell's own package and module paths.  The
// shell runs in `dir` (this process's directory when empty).
std::vector<Lookup> find(const std::string& tclsh, const StringList& first, const StringList& refs,
                         StringList* system = nullptr, const std::string& dir = {});

// A copy of a package: its directory, and the version that its pkgIndex.tcl
// should declare.
struct Declared {
    std::string dir, name, version;
};
// For each item, whether the pkgIndex.tcl in its directory, read by the Tcl
// shell `tclsh` as the shell's package search reads it (with `dir` set to
// the directory), declares that version of the package.  Each index is read
// in an interpreter of its own.  Raises an error (no code) when the shell
// cannot be run or ends early.
std::vector<bool> declares(const std::string& tclsh, const std::vector<Declared>& items);

}  // namespace pkgsearch
