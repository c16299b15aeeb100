// The basekit tool: lists, fetches and removes foreign basekits.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Four lines end in a blank; keep them.
const char* const k_help = R"(
        Tavel builds standalone executables by appending the project's code
        to a "basekit", a single-file Tcl interpreter.  Basekits for the
        current platform usually come with the Tcl distribution; alternatively,
        they can be specified using 'tavel config'.

        This command manages basekits for other platforms, which can be used
        to build your apps for those platforms from your current development
        environment.  See the help for 'tavel build' for details on how to do
        so.  These basekits are referred to as "foreign basekits".

        tavel basekit
            Lists all available basekits for other platforms and the 
            configured Tcl version (see 'tavel env'), and indicates 
            whether they are on the local disk or at teapot.activestate.com.

        tavel basekit get <name> <version> <platform>
            Retrieves the stated basekit(s) from teapot.activestate.com and
            saves it locally.  The arguments can contain wildcards; all
            matching basekits are retrieved.

        tavel basekit remove <name> <version> <platform>
            Removes the specific basekit(s) from the local cache. 
            The arguments can contain wildcards; all matching basekits 
            are removed.
    )";

void Execute(const StringList&) { fatal("The \"basekit\" tool is not available yet."); }

}  // namespace

void tools::define_basekit() {
    tool::define("basekit",
                 {.description = "Basekit Manager",
                  .arity = Arity::at_least(0),
                  .usage = "?<subcommand>? ?<name>...?",
                  .needstree = false}, k_help,
                 Execute);
}
