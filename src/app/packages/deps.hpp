// The project's required packages (Tcl and Tk left out) against the default
// teapot: what the deps tool reports and the release build checks.
#pragma once

#include <string>

namespace deps {
// True when the default teapot holds a version of `pkg` that satisfies the
// project's requirement of it.
bool installed(const std::string& pkg);
// True when every required package (Tcl and Tk left out) is installed in the
// default teapot.
bool check();
// Prints the status of each required package and what is missing.
void showstatus();
}  // namespace deps
