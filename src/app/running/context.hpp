// What ties a run to a project tree and to the user's configuration: the
// start-up steps, the project preparation before tree-bound tools and user
// scripts, the running of a user script, and the project's Tcl shell runs.
#pragma once

#include <string>

#include "support/process.hpp"
#include "support/text.hpp"

namespace context {

// Before any argument is looked at: find the project root, load the configuration.
void startup();
// How the preparation's warnings reach the user: printed before the tool's
// output, or kept for a tool that prints one JSON object instead.
enum class Warnings { Print, Keep };
// Before a tree-bound tool or a user script: refuse outside a tree, load the
// project file, warn about the Tcl shell and the loader files, bring the
// generated files in step with the project file.
void prepare_project(Warnings warnings = Warnings::Print);
// The warnings of a preparation with Warnings::Keep, in the order they would
// have been printed, each without its closing empty line.
const StringList& kept_warnings();
// Warns when no Tcl shell is found, when its version cannot be learned, or when
// that version does not satisfy the project's Tcl requirement (an answer that
// is no version at all satisfies nothing).  Each warning ends with an empty
// line; never fails.
void check();
// Runs a Tcl script (absolute path) in the project's context.
void ExecuteScript(const std::string& script, const StringList& args);

// The project's Tcl shell; when there is none, a FATAL error that says so and
// how to get one, beginning "Tavel cannot $what".
std::string require_tclsh(const std::string& what);

// A run of project code in the project's Tcl shell.
struct TclshRun {
    std::string script;  // the shell's first argument
    StringList args;     // the script's arguments, each passed literally
    std::string dir;     // the child's working directory; empty: this process's
};
// The invocation for `run`: the shell from `env pathto tclsh` (possibly empty,
// which fails to start), the script and its arguments, the directory, and
// TCLLIBPATH set to the project's library path as a Tcl list, so that the
// child loads the project's packages from the tree, followed by the default
// repository where the shell needs to be told of it (teacup::shell_libpath)
// and it exists.
proc::Invocation tclsh_run(const TclshRun& run);

// Leaves this process as a project run leaves it for the rest of the process:
// TCLLIBPATH set as `run` sets it and, when `run` has a directory, that
// directory current.  Raises when the directory cannot be entered.
void keep_run_effects(const proc::Invocation& run);

}  // namespace context
