// The development environment: the per-user data directory, helper programs
// and basekits, their versions, with process-wide caches.
#pragma once

#include <functional>
#include <string>

#include "app/settings/appdata.hpp"
#include "support/text.hpp"

namespace env {

// The `-require` flag of pathto: env::pathto("teacup", env::Require).
inline constexpr bool Require = true;

// The per-user data directory joined with the components (appdata::path).
inline std::string appdata(const StringList& parts = {}) { return ::appdata::path(parts); }
// The helper's path ("tclsh", "tkcon", "teacup", "tclapp", "teapot-pkg",
// "basekit.tcl", "basekit.tk"), or "" when not found; with `require`, a FATAL
// error instead of "".  A configured path (helper.<name>) is returned as
// written, untested; a found one is cached for the rest of the process.
// Another helper name is a programming error (ASSERT).
std::string pathto(const std::string& helper, bool require = false);
// "indexcache": teacup's index cache in normal form, or "".  Any other name
// raises "Unknown directory: \"$dir\"".  (The default teapot, which teacup
// decides, is teacup::default_teapot.)
std::string pathof(const std::string& which);
// The directory cache of this process, which other modules fill with what
// they find out: the answer kept under `which`, else `find`'s, kept unless
// it is empty; in normal form, or "".  Emptied by reset.
std::string keep_dir(const std::string& which, const std::function<std::string()>& find);
// The Tcl shell of this run and why it is the one: the project's
// project.tclsh when it names a program outside the tree, else the per-user
// helper.tclsh, else the first of tclsh_names() found on the search path
// whose Tcl satisfies the project's stated `require Tcl` (without one, or
// when none does, the first found).  Made again once the project file has
// been read, for its requirement.
struct TclshChoice {
    std::string path;    // "" when there is none
    std::string source;  // "project", "user", "require" or "search"
    std::string why;     // one sentence, for `tavel env`
    std::string note;    // a project.tclsh that was refused, and why; or ""
};
TclshChoice tclsh_choice();
// The names of the Tcl shells that the search looks for, in order.
StringList tclsh_names();
// One line that tells how to get a Tcl shell on this system.
std::string missing_tclsh_hint();
// "tclsh" or "teacup": the program's version, or "" (always "" for other names).
std::string versionof(const std::string& helper);
// Starts the "tclsh" version query in the background, so that it runs while
// other work goes on; the next versionof collects it.
void prefetch_versionof(const std::string& helper);
// Clears every cache of this process, so that everything is looked up again
// (the answers kept across runs stay: see forget_kept).
void reset();
// Forgets the version answers kept across runs, so that the next question
// asks the programs themselves again; the path of the file that held them,
// or "" when none was kept.  FATAL when the file cannot be removed.
std::string forget_kept();

// The directories that hold tavel's own basekits, in the order searched:
// $TAVEL_BASEKIT_DIR when it is set and not empty; otherwise
// <prefix>/lib/tavel/basekits for a tavel installed in <prefix>/bin, or, when
// there is no such directory, that of the running tavel itself (a build tree).
StringList own_basekit_dirs();
// The file-name pattern of tavel's own basekits of a kind ("tcl" or "tk") for
// a Tcl version ("8.6" or "8") on the current platform's OS and CPU: on
// Linux it matches every glibc, of which platform::runs_on tells those that
// run here.
std::string own_basekit_pattern(const std::string& kind, const std::string& tclver);
// The Tcl that the basekits must have: what the project's `require Tcl`
// names, inside a project; else the Tcl shell's major and minor version; ""
// when neither tells.
std::string basekit_requirement();
// Where pathto("basekit.<kind>") looks when no basekit is configured, in its
// order, each place as "<pattern> in <directory>" (tavel's own with the
// newest glibc they may be built for); empty when no Tcl version is known,
// so that nothing is looked for.
StringList basekit_places(const std::string& kind);

// The basekit file-name pattern of the per-user cache for a flavor, with the
// kind ("tcl" or "tk") and the Tcl version ("8.6") put in.
std::string basekit_pattern(const std::string& flavor, const std::string& kind, const std::string& tclver);

}  // namespace env
