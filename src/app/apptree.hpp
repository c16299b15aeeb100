// The "app" project tree: a complete, runnable Tcl application project, and
// the "app" and "package" elements it is made of.
#pragma once

namespace apptree {

// Registers the tree type "app" and the public elements "app" and "package".
// Called once at start-up, with the tools.
void define();

}  // namespace apptree
