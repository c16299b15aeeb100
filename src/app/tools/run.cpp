// The run tool: starts the project's primary application.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "app/env.hpp"
#include "app/project.hpp"
#include "support/error.hpp"
#include "support/os.hpp"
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
    os::setenv("TCLLIBPATH", tcl::merge(project::libpath()));
    os::cd(project::root());
    StringList cmd{env::pathto("tclsh"), project::app_loader(project::app_names().front())};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    // A failing application is not ours to explain: it reaches the entry point as is.
    proc::passthrough(cmd);
}

}  // namespace

void tools::define_run() {
    tool::define("run",
                 {.description = "Runs the primary application.",
                  .arity = Arity::at_least(0),
                  .usage = "?<arg>...?",
                  .needstree = true}, k_help, Execute);
}
