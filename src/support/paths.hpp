// Path algebra on text alone, with Tcl's "file" rules: nothing here looks at
// the file system.
#pragma once

#include <string>
#include <vector>

// The last component of a path ("file tail"), and everything before it ("file dirname").
std::string file_tail(const std::string& path);
std::string file_dirname(const std::string& path);
// Joins path components as Tcl's "file join" does (an absolute part restarts).
std::string file_join(const std::vector<std::string>& parts);
std::string file_join(const std::string& a, const std::string& b);
// The file's extension including the period ("" if none), and the path without it.
std::string file_extension(const std::string& path);
std::string file_rootname(const std::string& path);
