// The per-user configuration: one parameter set saved in tavel.config in the
// per-user data directory.
#pragma once

#include <string>

#include "support/files.hpp"
#include "support/text.hpp"

namespace config {

// The parameter that names the local directories where tavel's built-in
// package manager looks for packages first: a Tcl list of directories.
inline constexpr const char* k_package_sources = "package.sources";
// The parameter of a project tree that names the Tcl shell of that project.
inline constexpr const char* k_project_tclsh = "project.tclsh";

// The names of the configuration's parameters, in the order they are defined
// (known before init): the per-user ones, then those of a project tree.
StringList parameter_names();
// Whether `name` is a parameter of a project tree (project.*), kept in the
// tree's own .tavel/tavel.config rather than in the per-user file.
bool is_project_parameter(const std::string& name);
// Creates the configuration, defines its parameters and loads tavel.config
// (forgivingly: unknown names and refused values are skipped) when it is a
// regular file.  A file that fails to evaluate raises PARMSET BADFILE.
// `project_file` is the project tree's configuration file ("" outside a
// tree); it is read on the first question about a project parameter, and a
// file there that fails to evaluate is a FATAL error naming it.
void init(const std::string& project_file = {});
// Saves the configuration to the file that init computed, creating the per-user
// data directory when it is missing.
void save();
// Takes the exclusive lock on the configuration file (creating the file, and
// the per-user data directory, when missing) and reloads it, so that a change
// made while the lock is held and saved before it goes loses no other run's
// change.
FileLock lock_for_update();
// Destroys the configuration so that init can run again.
void cleanup();
// The path of the configuration file, as init computed it.
std::string file();
// The project tree's configuration file, or "" outside a tree.
std::string project_file();
// As lock_for_update and save, for the project tree's file (inside a tree only).
FileLock lock_project_for_update();
void save_project();

// The parameter-set operations, applied to the configuration: a project
// parameter to the project tree's set (defined only inside a tree), every
// other to the per-user one.  names and list give the per-user names, then
// the project's.  clear and load touch the per-user set only.  Before init
// (or after cleanup) no parameter is defined: get gives "".
bool exists(const std::string& name);
std::string getdefault(const std::string& name);
StringList names(const std::string& pattern = "*");
// The value of a configuration parameter ("" for none).
std::string get(const std::string& name);
// INVALID "No such parameter: $name" for an unknown name.
void set(const std::string& name, const std::string& value);
void clear();
std::string list(const std::string& pattern = "*");
void load(const std::string& file, bool forgiving = false);

}  // namespace config
