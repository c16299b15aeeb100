// tavel's own packager, used when no teapot-pkg is found: the package archive
// of one of the project's libraries, which tavel's package manager installs
// and which a user can also unpack onto any Tcl shell's package path.
#pragma once

#include <string>

namespace packager {

// Writes .tavel/teapot/package-<lib>-<version>-tcl.zip from lib/<lib>, whose
// teapot.txt the build has just written.  The archive holds one folder,
// <lib>-<version>/, with the files of the library directory at their paths
// below it, in dictionary order; names that begin with "." are left out, and
// so, with a warning, are links that lead out of the library directory and
// anything that is neither a file nor a directory.  With SOURCE_DATE_EPOCH
// set every entry carries that time.  Prints "Writing <archive>"; a library
// without a pkgIndex.tcl, or an archive that cannot be written, is FATAL
// "Error building lib <lib>: <reason>".
void generate(const std::string& lib);

}  // namespace packager
