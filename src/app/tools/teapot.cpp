// The teapot tool: state, repair and contents of the local teapot.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Four lines end in a blank; keep them.
const char* const k_help = R"(
        The local teapot repository is where the require'd packages listed
        in project.tavel are installed on the user's machine.

        tavel teapot
            Displays the status of the local teapot repository.  If there 
            are problems with the configuration, it will give directions
            on how to fix them.

        tavel teapot fix
            Creates a local teapot in the user's home directory, as 
            ~/.tavel/teapot, and gives you a script to run to make it the
            default teapot.  This script usually requires "admin" 
            or "root" privilieges; on Linux or OS X, it is generally run 
            using "sudo".

        tavel teapot list
            As a convenience, this lists the contents of the local teapot.
    )";

void Execute(const StringList&) { fatal("The \"teapot\" tool is not available yet."); }

}  // namespace

void tools::define_teapot() {
    tool::define("teapot",
                 {.description = "Manages local teapot repository.",
                  .arity = Arity{0, 1},
                  .usage = "?<subcommand>?",
                  .needstree = false}, k_help, Execute);
}
