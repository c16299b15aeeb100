// The built-in package manager: when no teacup is found, the teacup module
// answers its operations here, on tavel's own teapot (repository::path).
//
// The repository is a plain directory that a Tcl shell can use as a package
// path as it is (on auto_path or TCLLIBPATH):
//   <repo>/<name>-<version>/  one directory per installed copy of a package
//                             directory, named after the package it was
//                             installed for (characters other than letters,
//                             digits and "._+-" in the name become "_"),
//                             holding its files and its pkgIndex.tcl
//   <repo>/tcl<major>/<name>-<version>/
//                             a copy that holds a shared library, in the
//                             subtree of the major version of Tcl it is
//                             built for (tcl8, tcl9): a Tcl shell finds it
//                             only with that subtree on its package path,
//                             which tavel gives each shell for its own Tcl
//                             alone, so a Tcl 9 shell never loads an 8.6
//                             build of the same package and version (a
//                             subtree that is a link counts for nothing)
//   <repo>/packages.index     the index: two comment lines, then one Tcl list
//                             per package version that a directory provides
//                             (all that its pkgIndex.tcl declares, so that
//                             tcllib's struct directory has a row for
//                             struct::list, struct::set and the others):
//                             package <name> <version> <platform> <directory> <tcl>
//                             where <directory> is relative to <repo> and
//                             <tcl> is the Tcl that the copy serves, as a
//                             list of version requirements: the major
//                             version ("9") for a shared library, what a
//                             pure-Tcl package's own "package require Tcl"
//                             asks for, or empty for any Tcl.  A row of an
//                             earlier tavel has no <tcl>: pure Tcl, it
//                             serves any Tcl; with a shared library, it was
//                             made by a Tcl 8 shell and serves Tcl 8.
//   <repo>/.lock              locked by every change, so that runs take turns
//   <repo>/.install-XXXXXX/   a change in progress; a Tcl shell's package
//                             search skips names that begin with a dot
// A copy goes into place with one rename (an exchange when it replaces an
// earlier copy), after the index names it, and a row of the index counts
// only while its directory is there: a run killed at any point leaves every
// package either whole or absent, and the next change sweeps what it left.
// The index and the lock are the repository's own files: a link there is
// never written through or followed to create a file, the index is written
// as a new file renamed into place (another name of the old one keeps its
// text), and anything but a regular file there is refused without opening
// it in a way that could block.  A directory goes whole: removing one of its
// packages removes the others it provides, which are named.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/dictable.hpp"
#include "support/text.hpp"

namespace repository {

// tavel's own teapot, the repository that the built-in package manager keeps:
// `teapot` in the per-user data directory, normalised.  It may not exist.
std::string path();

// An installed package version, as the index lists it.
struct Entry {
    std::string entity = "package";
    std::string name, version, platform;
    std::string dir;  // the directory's path in the repository: a name, or tcl<major>/<name>
    // The Tcl requirements that the copy serves ("" for any); none in a row
    // of an earlier tavel.
    std::optional<std::string> tcl;
};

// Whether the copy of `entry` serves a Tcl of `patchlevel` (every copy
// serves when the patch level is unknown, "").
bool serves(const Entry& entry, const std::string& patchlevel);

// True when the repository at `root` holds `pkg` (exact name) in a version
// that satisfies `ver`, in a copy that serves a Tcl of `patchlevel`.
bool installed(const std::string& root, const std::string& pkg, const std::string& ver, const std::string& patchlevel);

// The package path that a Tcl shell of `patchlevel` needs to find what the
// repository at `root` holds for it: the subtree of its major version (when
// it exists), then `root` itself.
StringList shell_dirs(const std::string& root, const std::string& patchlevel);

// The entries of the repository at `root` whose directory is in place, in
// index order (by name, then version); none when there is no repository.
// An index that is no regular file, or a repository that is no directory,
// is FATAL.
std::vector<Entry> entries(const std::string& root);

// The source directories of the configuration (config::k_package_sources),
// normalised; a value that is no proper list names none.
StringList sources();

// What a package archive says of itself.
struct Archive {
    std::string name, version, platform;  // from its teapot.txt ("tcl" without a Meta platform line)
    std::string top;                      // its one top folder, "<name>-<version>"
};
// Checks a package archive as `tavel build lib` writes it: a ZIP archive
// holding exactly one top folder <name>-<version>/ with the package's files,
// pkgIndex.tcl among them, and its teapot.txt, whose Package line gives the
// name and the version.  Refuses, as FATAL "Cannot install <file>: <reason>",
// anything else: no archive, entries outside the top folder or naming another
// one, absolute names or names with "." or ".." parts, links and other
// special files, encrypted entries, unknown compression, an entry declaring
// more than 256 MiB or all of them more than 1 GiB, more than 100,000 entries,
// a missing teapot.txt or pkgIndex.tcl, a teapot.txt without a Package line
// or whose name and version are not the folder's.
Archive check_archive(const std::string& file);

// The teacup operations, answered on tavel's own teapot.  Results and
// messages are teacup's where they apply.
std::string default_();
// Only tavel's own teapot can be the default: another path is an error.
std::string default_(const std::string& path);
// Creates the repository at `path` (and its parent directories); FATAL
// "Cannot create tavel's own teapot: <why>" when it cannot.
std::string create(const std::string& path);
// `teacup list --as csv` args...: with --at-default the repository's packages,
// otherwise what it can fetch: tavel's own basekits (entity "application").
// Options --is <entity>, --all-platforms, --as <form>; a name selects exactly.
// Columns: entity, name, version, platform.
dictable::Table list(const StringList& args);
// Installs a version of `pkg` that satisfies `ver` with all it needs, unless
// one that serves the Tcl shell's Tcl is installed already.  A copy that
// cannot serve it (its shared library does not load in the shell, or its
// own "package require Tcl" refuses the shell's Tcl) is passed over for the
// next one on the search's path, with a note; when every copy is, that is
// FATAL, naming each and why.  A copy inside the shell's zipfs is copied out
// by the shell.  Looked for in the package archives, then the
// package directories, of the source directories (`sources`), then on the
// Tcl shell's own package path; a package that an installed directory
// provides but the index lacks gets its row, with nothing copied.  Creates
// tavel's own teapot when it is missing.  Every failure is FATAL "Cannot
// install package "<pkg> <ver>": <why>": a package found nowhere names the
// places searched, each archive of the source directories that cannot be
// installed with its reason, and how to make it available; a teapot that is
// no directory or cannot be written, or a data directory that cannot be
// made, says so.  An archive that names the package but cannot be installed
// is warned about when the package comes from elsewhere.
std::string install(const std::string& pkg, const std::string& ver);
// Installs a package archive (check_archive) as <name>-<version>, replacing
// the directory that holds that version now in one step; failures are FATAL
// "Cannot install "<file>": <why>".
std::string installfile(const std::string& file);
// Removes every installed version of `pkg`, or each that satisfies `ver` in
// a copy that serves the Tcl shell's Tcl, the builds for another Tcl staying
// (followed by an empty line each), printing "Removed package <name>
// <version>".  Its directory goes whole: the other packages it provides are
// removed with it and named on the same report (", and with it the other
// packages of its directory:", then one indented line each).
void remove(const std::string& pkg, const std::optional<std::string>& ver);
// `teacup link` args: "info <path>" answers as teacup does for a repository
// ("Shell <tclsh>": every shell that tavel starts searches it) and for a shell
// ("Repository <repo>"); "make" has nothing to do.
std::string link(const StringList& args);
// The repositories of application builds: tavel's own teapot.
StringList repos();
// Copies the basekit application-<name>-<version>-<platform> from tavel's own
// basekits into the per-user basekit directory; there is no remote
// repository, and a basekit that is not there is an error saying so.
std::string getkit(const std::string& name, const std::string& version, const std::string& platform);

}  // namespace repository
