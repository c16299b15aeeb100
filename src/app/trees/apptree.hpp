// The "app" project tree: a complete, runnable Tcl application project, and
// the "app" and "package" elements it is made of; and what the tree types and
// the add tool share.
#pragma once

#include <string>

namespace apptree {

// Registers the tree type "app" and the public elements "app" and "package".
// Called once at start-up, with the tools.
void define();

// The Tcl version a new project requires: the major and minor version of the
// Tcl shell, else of the Tcl library built in.
std::string new_tcl_version();
// Refuses a name that the project file would refuse, or read as another
// value, with the project file's FATAL message, before anything is written.
void check_name(const std::string& var, const std::string& value);
// The longest name of an application or package that tavel writes files for.
inline constexpr size_t k_max_name = 200;
// True when `name` is letters, digits and underscores only, at most
// k_max_name of them: what a package's namespace, the Tcl variables named
// after it, its man page and the file system can carry.
bool plain_name(const std::string& name);
// What every tree type does first, once the names are checked: prints
// "Creating $what at $root/...", makes the root (`name` in the current
// directory) and enters it, writes the project file and reads it back with
// its checks and the Tcl shell's warnings, and writes the README.
void start_tree(const std::string& what, const std::string& name, const std::string& project_file);
// The docs/index.taveldoc of a new project, whose man-page preface lists the
// `sections` (one "<li><link ...>" line each, ending in a line feed).
std::string doc_index(const std::string& project, const std::string& sections);
// The README.md of a new project.
std::string readme(const std::string& project);

}  // namespace apptree
