// The default teapot (the repository that teacup installs into) from tavel's
// point of view: tavel's own teapot, and whether the default one is usable.
#pragma once

#include <string>

#include "support/text.hpp"

namespace teapot {

// Which side of the link between the default teapot and the default tclsh is
// asked: whether the teapot knows the shell, or the shell knows the teapot.
enum class Link { teapot2shell, shell2teapot };

// tavel's own teapot: `teapot` in the per-user data directory, normalised.
// It may not exist.
std::string tavelpath();
// True when the default teapot exists and the user may write it.
bool writable();
// True when teacup reports that side of the link between the default teapot
// and the default tclsh (paths compared with os::pathequal).
bool islinked(Link direction);
// writable, then islinked both ways, stopping at the first that fails.
bool ok();
// True when the default teapot is tavel's own, kept by its built-in package
// manager (no teacup), and nothing stands at its path yet: the first install
// creates it, so that it is in no bad state.
bool uncreated();

// The repair scripts that make tavel's own teapot the default one and link it
// with the shell, for the user to run.  Every value is quoted for the shell
// that runs the script, so that a user name or a path with blanks, quotes or
// shell syntax in it cannot change what the script does.
struct RepairValues {
    std::string teacup;      // the teacup program
    std::string teapot;      // tavel's own teapot
    std::string tclsh;       // the default Tcl shell
    std::string user;        // who is to own the teapot and the index cache
    std::string indexcache;  // teacup's index cache, as env::pathof gives it
};
// fixteapot, for bash: teacup default, teacup link make, and chown -R of the
// index cache and of the teapot to the user.
std::string bash_script(const RepairValues& values);
// fixteapot.bat, for cmd: teacup default and teacup link make.
std::string batch_file(const RepairValues& values);

// The line for a shell's startup file that puts `dirs` on TCLLIBPATH after
// what it holds already, so that a tclsh started outside tavel finds their
// packages: for a POSIX shell, or for cmd when `flavor` is "windows".  The
// directories are Tcl list elements, quoted for the shell.
std::string shell_setup(const StringList& dirs, const std::string& flavor);

}  // namespace teapot
