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

// The names of the configuration's parameters, in the order they are defined
// (known before init).
StringList parameter_names();
// Creates the configuration, defines its parameters and loads tavel.config
// (forgivingly: unknown names and refused values are skipped) when it is a
// regular file.  A file that fails to evaluate raises PARMSET BADFILE.
void init();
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

// The parameter-set operations, applied to the configuration.  Before init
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
