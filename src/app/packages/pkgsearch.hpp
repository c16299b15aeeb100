// The package search: where a Tcl shell finds a required package, and which
// packages loading it brings in.  The wrapper packs what it finds; the
// built-in package manager copies it into tavel's own teapot.
#pragma once

#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/text.hpp"

namespace pkgsearch {

// The code of the errors below: the search could not say what a package is
// or needs.  Callers show it to the user with what they were doing.
inline const ErrorCode k_failed{"PKGSEARCH"};

// The environment variable that sets the time limit of a package check.
inline constexpr const char* k_timeout_variable = "TAVEL_PACKAGE_TIMEOUT";
// The time limit, in seconds, of looking up and loading one package, or of
// reading one package index: TAVEL_PACKAGE_TIMEOUT (seconds above 0), else
// 60.  A value that is no such number is FATAL, naming it.
double time_limit();

// A package as the search found it: a directory whose pkgIndex.tcl declared
// it, or a Tcl module file found below a module path.
struct Package {
    std::string name, version;
    bool module = false;
    std::string path;  // the directory, or the module file
    std::string root;  // for a module: the module path it was found under
    bool own = false;  // part of the Tcl shell's own library, which every shell has
    // What its own `package require Tcl` asked for as it loaded (the
    // requirements of the first such call, as given), or none.
    StringList tcl_requirement;
};

// What the search found for one required package.
struct Lookup {
    std::string ref;         // as asked: "name ?requirement?"
    bool missing = false;    // no version that satisfies the requirement anywhere
    StringList looked;       // with `missing`: every place searched, in order
    bool placeless = false;  // found, but declared by no directory or module file
    // The package itself first (unless placeless), then every package that
    // loading it brought in, each once.
    std::vector<Package> packages;
    StringList notes;  // why loading it failed, when it did
    std::string tcl;   // the patch level of the shell that looked it up
};

// Looks each of `refs` ("name ?requirement?") up with the Tcl shell `tclsh`:
// first in the directories `first` alone, then with the shell's own package
// and module paths after them, and takes the highest version that satisfies
// the requirement in the first place that has one.  It is then loaded, with
// every directory on the path, to learn what it needs.  Each package is
// looked up and loaded in an interpreter of its own, so that whatever a
// package does when it loads (to global variables, to commands) touches
// neither the search nor the next package.  TCLLIBPATH and the TCL*_TM_PATH
// variables of this process are not passed on: the search sees only what it
// is given and what the shell finds by itself.
//
// A package that loads Tk learns the same needs with a display and without:
// where Tk cannot start (no display), the packages that tried are looked up
// again under a virtual X server of this run's own (Xvfb, on a free display
// number that only this run can use, stopped when they are done).
//
// The shell runs in a process group of its own, under the time limit
// (time_limit) for each package, and nothing of it outlives the search.
// Raises a k_failed error that names the package when the shell cannot be
// run, a package's lookup does not end within the limit, a package ends the
// shell (calls exit) while it loads, or Tk packages cannot be loaded at all
// (no display and no Xvfb: each is named with the reason).
// With `system`, that gets the shell's own package and module paths.  The
// shell runs in `dir` (this process's directory when empty).  The package
// directories and module files of `avoid` (normalised) declare nothing to
// the search: a copy ruled out for this shell leaves the place to the next.
std::vector<Lookup> find(const std::string& tclsh, const StringList& first, const StringList& refs,
                         StringList* system = nullptr, const std::string& dir = {}, const StringList& avoid = {});

// A copy of a package: its directory, and the version that its pkgIndex.tcl
// should declare.
struct Declared {
    std::string dir, name, version;
};
// For each item, whether the pkgIndex.tcl in its directory, read by the Tcl
// shell `tclsh` in a safe interpreter of its own (with `dir` set to the
// directory; it may source files of that directory and ask whether files of
// it exist), declares that version of the package.  With `why`, that gets
// for each item that is not declared the reason, "" for the others; with
// `declared`, every package version that each index declares (none for
// one that fails).  The shell runs as in
// `find`, under the time limit for each index.  Raises a k_failed error when
// the shell cannot be run, an index does not end within the limit or the
// shell ends early.
using Declarations = std::vector<std::pair<std::string, std::string>>;
std::vector<bool> declares(const std::string& tclsh, const std::vector<Declared>& items, StringList* why = nullptr,
                           std::vector<Declarations>* declared = nullptr);

// Why the copy that `lookup` found for the package asked for cannot serve
// the Tcl of the shell that looked it up, or "": its own "package require
// Tcl" refuses that Tcl, or it holds a shared library that did not load there
// (a build for another major version of Tcl says "incompatible stubs
// mechanism").  Look it up again with it in `avoid` for the next copy.
std::string unusable(const Lookup& lookup);

// Whether `path` lies in a file system that only the Tcl shell can read (a
// zipfs, "//zipfs:/...", where upstream's Tcl 9 keeps its library).
bool in_shell_filesystem(const std::string& path);
// Copies the directory or file `from`, as the Tcl shell `tclsh` reads it, to
// `to` on the disk (a new file; a directory's contents go into `to`, made
// when missing), without the names that begin with a dot.  The shell runs as in `find`, under the time
// limit.  Raises a k_failed error, with the shell's words, when it fails.
void copy_out(const std::string& tclsh, const std::string& from, const std::string& to);

}  // namespace pkgsearch
