// The script at the head of a starkit that tavel's own wrapper writes: any
// tclsh 8.6 runs it, and it unpacks the ZIP archive that follows it into a
// per-user cache and runs the application from there.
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
std::string kit_header(const std::string& app) {
    // Entry names of the cache hold the application's name: keep it to
    // characters that mean nothing to glob or to a file system.
    std::string name;
    for (char c : app) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    if (name.empty()) name = "app";
    // The header must hold no Ctrl-Z of its own: source stops at the first.
    return string_map(std::string(embedded::k_kit_header), {{"%app", tcl::merge({name})}}) + "\x1a";
}

}  // namespace wrap
