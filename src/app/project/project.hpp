// The project model: the project root, the metadata read from project.tavel,
// and every question other modules ask about the project.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/project/metadata.hpp"
#include "support/text.hpp"

namespace project {

// Location.
// Searches upward from the current directory for project.tavel; later calls
// return the first answer.
bool findroot();
// True once findroot or newroot found or made a root.
bool intree();
// Records `rootdir` as the root of a new project, creates it and makes it the
// current directory.  Only outside a tree.
void newroot(const std::string& rootdir);
// The root joined with the components, normalised.
std::string root(const StringList& parts = {});
// The components joined to the root and expanded as a glob pattern; normalised
// matches in directory order.
StringList glob(const StringList& parts);
StringList globfiles(const StringList& parts);
StringList globdirs(const StringList& parts);
// <root>/.tavel (created when missing) joined with the components, normalised.
std::string taveldir(const StringList& parts = {});
// The library path: one directory, <root>/lib.
StringList libpath();

// Metadata (filled once by loadinfo).
const Metadata& meta();
// The flat key/value form of the metadata (Metadata::flat).
std::vector<std::pair<std::string, std::string>> metadata();
std::string name();
std::string version();
std::string description();
std::string homepage();
// "$project $version: $description".
std::string header();
bool gotinfo();
bool gotapp();

StringList app_names();
std::string app_loader(const std::string& app);
std::string app_exetype(const std::string& app);
bool app_gui(const std::string& app);
std::string app_exename(const std::string& app, const std::string& plat = {});

StringList provide_names();
std::string provide_zipfile(const std::string& lib);

// Without `all`, Tcl and Tk are left out.
StringList require_names(bool all = false);
std::string require_version(const std::string& pkg);
bool require_local(const std::string& pkg);
// Whether the project file states the requirement of `pkg` (Tcl's default of
// 8.6 is no statement).
bool require_stated(const std::string& pkg);

StringList dist_names();
// The stored pattern list, as a Tcl list.
std::string dist_patterns(const std::string& name);
// The patterns one by one; a stored list that is none is FATAL, naming the
// distribution.
StringList dist_pattern_list(const std::string& name);

// True once loadinfo has read the project file.
bool loaded();
// Reads project.tavel into the metadata.  A project file that is not a
// regular file, or that declares no project, is a FATAL error; so are the
// errors of the project-file language (see parse).
void loadinfo();
// Reads project.tavel again after this run has changed it (tavel add), with
// the same checks as loadinfo.
void reload();

}  // namespace project
