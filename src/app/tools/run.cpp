// The run tool: starts the project's primary application.
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/running/context.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/process.hpp"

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
    proc::Invocation app = context::tclsh_run(
        {.script = project::app_loader(project::app_names().front()), .args = argv, .dir = project::root()});
    context::keep_run_effects(app);
    // A failing application is not ours to explain: it reaches the entry point as is.
    proc::passthrough(app);
}

}  // namespace

void tools::define_run() {
    tool::define("run",
                 {.description = "Runs the primary application.",
                  .arity = Arity::at_least(0),
                  .usage = "?<arg>...?",
                  .needstree = true}, k_help, Execute);
}
