// The run tool: starts the project's primary application.
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/running/context.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace {

// The fourth line ends in a blank; keep it.
const char* const k_help = R"(
        The "tavel run" executes the project's primary application (if any),
        passing it the command-line arguments.  For projects that define
        more than one application, the primary application is the first to
        appear 

        To run arbitrary scripts in the context of the project's code base,
        just pass the script to 'tavel' as its first argument, e.g.,

            $ tavel myscript.tcl 1 2 3

        The executed script should be able to "package require" any of the
        project's packages.
    )";

void Execute(const StringList& argv) {
    if (!project::gotapp()) fatal("This project doesn't define any applications.");
    const std::string what = "run " + project::app_names().front();
    context::require_tclsh(what);
    proc::Invocation app = context::tclsh_run(
        {.script = project::app_loader(project::app_names().front()), .args = argv, .dir = project::root()});
    context::keep_run_effects(app);
    proc::Result r = proc::run(app);
    // A configured shell that cannot be started is the user's to mend.
    if (!r.started) fatal("Tavel cannot " + what + ": " + r.start_error);
    // The application has said what went wrong; tavel says how it ended and
    // passes its status on, as a shell would (128 + N after signal N).
    const std::string name = "The application \"" + project::app_names().front() + "\"";
    if (r.signal != 0) {
        fatal_exit(128 + r.signal,
                   name + " was killed by " + tcl::signal_id(r.signal) + " (" + tcl::signal_message(r.signal) + ").");
    }
    if (r.exit_code != 0) fatal_exit(r.exit_code, name + " exited with status " + std::to_string(r.exit_code) + ".");
}

}  // namespace

void tools::define_run() {
    tool::define("run",
                 {.description = "Runs the primary application.",
                  .arity = Arity::at_least(0),
                  .usage = "?<arg>...?",
                  .needstree = true},
                 k_help, Execute);
}
