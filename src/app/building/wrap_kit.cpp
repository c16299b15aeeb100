// The script at the head of a starkit that tavel's own wrapper writes: any
// tclsh 8.6 or 9 runs it.  Tcl 9 mounts the ZIP archive that follows it with
// its own zipfs and runs the application from there; Tcl 8.6 unpacks the
// archive into a per-user cache and runs the application from there.
//
// The cache, "tavel/kits" in XDG_CACHE_HOME or ~/.cache (without either, in
// a directory of the user's own in the temporary directory), holds one entry
// per build of a kit that has run, named by the application and the kit's
// checksum and size:
//
//   <app>-<crc>-<size>/app/       the unpacked tree, complete or absent
//   <app>-<crc>-<size>/runs/<pid> one mark per running kit
//
// A first run unpacks beside the tree's place and moves it there in one
// step, and then removes the entries of the same application's other builds
// that no running kit marks.
#include <cctype>
#include <string>

#include "app/building/wrap.hpp"
#include "embedded/app.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

namespace wrap {

// The script is kit_header.tcl, with the application's name for "%app".  It
// reads the archive from the end of the file: a damaged or hostile archive
// ends the run with a message, never with a crash, a full disk or files
// outside the entry.  Only binary scan touches the kit's bytes, so they stay
// one byte array and each entry costs the same however many there are.
// A Tcl 9 kit starts from sh, which runs it with tclsh9.0 where there is one
// (Debian's Tcl 9 installs no plain tclsh) and with tclsh where there is
// not.  Tcl takes the three lines for comments: the second one's backslash
// continues it over the third.
const char* const k_tcl9_start =
    "#!/bin/sh\n"
    "# sh starts this kit with tclsh9.0, or with tclsh where there is none. \\\n"
    "exec \"$(command -v tclsh9.0 || echo tclsh)\" \"$0\" \"$@\"\n";

std::string kit_header(const std::string& app, bool tcl9) {
    // Entry names of the cache hold the application's name: keep it to
    // characters that mean nothing to glob or to a file system.
    std::string name;
    for (char c : app) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    if (name.empty()) name = "app";
    // The header must hold no Ctrl-Z of its own: source stops at the first.
    std::string header(embedded::k_kit_header);
    if (tcl9) header = k_tcl9_start + header.substr(header.find('\n') + 1);
    return string_map(header, {{"%app", tcl::merge({name})}}) + "\x1a";
}

}  // namespace wrap
