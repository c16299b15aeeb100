// The "lib" project tree: a Tcl library project with one package, its tests,
// its man page and a distribution set.
#pragma once

namespace libtree {

// Registers the tree type "lib".  Called once at start-up, after the "app"
// tree, whose elements it uses.
void define();

}  // namespace libtree
