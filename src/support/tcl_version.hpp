// Tcl's package version rules: `package vcompare`, and `package vsatisfies`,
// which is answered by the rules themselves where the version and the
// requirements are well formed, and by the Tcl library otherwise (with its own
// message for a malformed one).
#pragma once

#include <string>
#include <vector>

namespace tcl {

// package vcompare a b: -1, 0 or 1; raises Tcl's error for a malformed version.
int vcompare(const std::string& a, const std::string& b);
// package vsatisfies version requirement...; raises Tcl's error for a
// malformed version or requirement.
bool vsatisfies(const std::string& version, const std::vector<std::string>& requirements);

}  // namespace tcl
