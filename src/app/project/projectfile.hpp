// The project-file language: project.tavel is a Tcl script evaluated in an
// interpreter that has only the six project-file commands.
#pragma once

#include <string>

#include "app/project/metadata.hpp"

namespace project {

// Evaluates the text of a project file and returns the metadata it declares
// (defaults included).  Every error that the text causes comes out as FATAL
// "Error in project.tavel: $message", a line "    at line N: $statement"
// naming the statement, and, when the file names a command or an option close
// to one there is, a line "Did you mean \"$name\"?".
Metadata parse(const std::string& script);
// Reads the project file at `path` and parses it, as parse does.  What the
// file declared is kept in the stamp cache file `cache`, so that while neither
// the file nor this program changes, later runs get the same metadata without
// evaluating the script again.
Metadata parse_file(const std::string& path, const std::string& cache);

}  // namespace project
