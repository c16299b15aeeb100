// The deps tool: status and installation of the required packages.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Four lines end in a blank; keep them.
const char* const k_help = R"(
        Tavel installs the project's 'require''d packages into a local
        teapot repository (see 'tavel help teapot').  Once installed, they 
        are available for use during development, and are included in 
        built applications.

        Called with no arguments, "tavel deps" lists the project's 
        required packages and indicates whether each is available in the
        local teapot.

        tavel deps update ?<name>...?
            Attempts to install all missing dependencies.  Optionally, 
            one or more package names can be specified explicitly.

        tavel deps refresh ?<name>...?
            Attempts to remove and re-install all dependencies.  Optionally,
            one or more package names can be specified explicitly.
    )";

void Execute(const StringList&) { fatal("The \"deps\" tool is not available yet."); }

}  // namespace

void tools::define_deps() {
    tool::define("deps",
                 {.description = "Manages external dependencies",
                  .arity = Arity::at_least(0),
                  .usage = "?<subcommand>? ?<name>...?",
                  .needstree = true},
                 k_help, Execute);
}
