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

// Answers that never raise, for text that may be no version at all.
// A version by Tcl's rules: numbers separated by '.', 'a' or 'b', with at
// most one 'a' or 'b' ("8.6.13", "9.0b2").
bool valid_version(const std::string& text);
// A requirement by Tcl's rules: "min", "min-" or "min-max" of such versions.
bool valid_requirement(const std::string& text);
// package vsatisfies, false where the package command raises instead: for a
// malformed version or requirement, or for no requirement at all.
bool satisfies(const std::string& version, const std::vector<std::string>& requirements);

}  // namespace tcl
