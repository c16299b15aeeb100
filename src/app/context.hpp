// What ties a run to a project tree and to the user's configuration: the
// start-up steps, the project preparation before tree-bound tools and user
// scripts, and the running of a user script.
#pragma once

#include <string>

#include "support/text.hpp"

namespace context {

// Before any argument is looked at: find the project root, load the configuration.
void startup();
// Before a tree-bound tool or a user script: refuse outside a tree, load the
// project file, bring the generated files in step with it.
void prepare_project();
// Runs a Tcl script (absolute path) in the project's context.
void ExecuteScript(const std::string& script, const StringList& args);

}  // namespace context
