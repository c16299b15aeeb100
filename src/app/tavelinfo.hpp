// The project-information package lib/tavelinfo: a generated Tcl package that
// carries the project's metadata for its applications.
#pragma once

namespace tavelinfo {

// Registers the private element "tavelinfo" (no arguments), which writes the
// package's three files from the current metadata.  Called by the element
// registry when it is first used.
void define_element();

}  // namespace tavelinfo
