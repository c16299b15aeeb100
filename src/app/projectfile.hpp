// The project-file language: project.tavel is a Tcl script evaluated in an
// interpreter that has only the six project-file commands.
#pragma once

#include <string>

#include "app/project.hpp"

namespace project {

// Evaluates the text of a project file and returns the metadata it declares
// (defaults included).  Errors of the project-file language come out as FATAL
// "Error in project.tavel: ..."; other evaluation errors pass unchanged.
Metadata parse(const std::string& script);

}  // namespace project
