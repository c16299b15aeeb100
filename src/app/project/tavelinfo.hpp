// The project-information package lib/tavelinfo: a generated Tcl package that
// carries the project's metadata for its applications.
#pragma once

namespace tavelinfo {

// Registers the private element "tavelinfo" (no arguments), which writes the
// package's three files from the current metadata.  Called once at start-up,
// with the tools.
void define_element();

}  // namespace tavelinfo

namespace project {

// Regenerates lib/tavelinfo (when there is an application) and brings the
// package loader files in step with the metadata.
void tavelinfo_save();

}  // namespace project
