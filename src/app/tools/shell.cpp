// The shell tool: a console on the project's code.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "app/env.hpp"
#include "app/project.hpp"
#include "support/error.hpp"
#include "support/os.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace {

const char* const k_help = R"(
        The "tavel shell" tool opens a Tkcon console window on the code in
        the project tree, allowing interactive testing.

        If the project defines an application, the application's loader
        script is loaded.
    )";

void Execute(const StringList&) {
    os::setenv("TCLLIBPATH", tcl::merge(project::libpath()));
    os::cd(project::root());
    // tkcon is a Tcl script run by the project's shell; it sources the loader at start-up.
    StringList cmd{env::pathto("tclsh"), env::pathto("tkcon")};
    if (project::gotapp()) cmd.push_back(project::app_loader(project::app_names().front()));
    // The console talks in its window: what it prints is dropped, what it
    // complains about on standard error fails the run.
    proc::quiet(cmd);
}

}  // namespace

void tools::define_shell() {
    tool::define("shell",
                 {.description = "Opens a shell console on the project code.",
                  .arity = Arity::exactly(0),
                  .usage = "",
                  .needstree = true}, k_help, Execute);
}
