// What the release build asks of the deps tool.
#pragma once

namespace deps {
// True when every required package (Tcl and Tk left out) is installed in the
// default teapot.
bool check();
// Prints the status of each required package and what is missing.
void showstatus();
}  // namespace deps
