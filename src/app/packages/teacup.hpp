// The package manager teacup: the one place that runs it.  Each operation maps
// onto one teacup command line and turns its output into values.
//
// A run fails when teacup cannot start, exits non-zero, is killed or writes
// anything to standard error; that failure is an ordinary error (not FATAL),
// code TEACUP FAILED and then the process's code, whose message is the
// captured output followed by the error text, and it reaches the caller
// unchanged (a tool shows it with shown_as_fatal).  Without a teacup (`env pathto teacup`
// empty), tavel's built-in package manager (repository.hpp) answers every
// operation on tavel's own teapot, with the same results; checkbuild then
// does nothing.
// A package name that begins with a hyphen, which teacup would take for an
// option, is the FATAL error "Invalid package name: "$pkg"", before teacup runs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/text.hpp"

namespace teacup {

// The code words of a failed teacup run.
inline const ErrorCode k_failed{"TEACUP", "FAILED"};

// Runs `work`; a failed teacup run comes out of it as FATAL, with teacup's
// own words and where to look at the teacup in use.
void shown_as_fatal(const std::function<void()>& work);

// Rows of a CSV listing, keyed by the header line's column names, in output order.
using Listing = dictable::Table;

// The lowest teacup build that is not out of date.
inline constexpr long k_goodbuild = 298288;

// Parses `teacup list --as csv` output: the first line names the columns, every
// further line (an empty one too) is a row split at each comma.  Missing values
// are empty; surplus values go under empty column names.
Listing parse_listing(const std::string& text);

// Prints the out-of-date warning when teacup's build number is below
// k_goodbuild; does nothing when there is no teacup.
void checkbuild();
// Creates the path's parent directories, then a repository at the path.
std::string create(const std::string& path);
// The default repository, normalised.  ("default" is a keyword, hence the
// underscore.)
std::string default_();
// The default repository as the development environment keeps it: asked of
// teacup (default_) once and kept in env's directory cache until env::reset,
// an empty answer asked again.  Normalised, or "".
std::string default_teapot();
// Makes `path` the default repository; returns `path` normalised.
std::string default_(const std::string& path);
// Fetches a basekit into the per-user basekit directory.
std::string getkit(const std::string& name, const std::string& version, const std::string& platform);
// Installs a package satisfying the requirement into the default repository.
std::string install(const std::string& pkg, const std::string& ver);
// Installs a teapot package file into the default repository.
std::string installfile(const std::string& file);
// True when the default repository holds `pkg` (exact name) in a version that
// satisfies `ver` by Tcl's rules; in tavel's own teapot, in a copy that
// serves the Tcl of the Tcl shell (repository::serves).
bool installed(const std::string& pkg, const std::string& ver);
// `teacup link` with the arguments.
std::string link(const StringList& args);
// `teacup list --as csv` with the arguments, parsed.
Listing list(const StringList& args);
// Removes every version of `pkg` from the default repository, or, with a
// requirement, each installed version that satisfies it (one teacup run each,
// followed by an empty line).  teacup's output goes to the console.
void remove(const std::string& pkg, const std::optional<std::string>& ver = std::nullopt);
// The default repository, then the repositories linked to the default tclsh,
// normalised, without duplicates.
StringList repos();
// The directories that a Tcl shell must have on its package path (TCLLIBPATH)
// to find the default repository's packages: none when teacup links the
// repository and the shell itself; when tavel's built-in package manager
// keeps it, the subtree of tavel's own teapot that holds the builds for the
// Tcl shell's major version (when there is one), then the teapot itself.
StringList shell_libpath();
// Where `list` and `getkit` find the basekits of other platforms, as the
// basekit listing names it: "at the public teapot" (teacup's), or, for the built-in
// package manager, which reaches no remote repository, "among tavel's own".
std::string basekit_place();

}  // namespace teacup
