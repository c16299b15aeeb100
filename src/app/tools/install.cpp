// The install tool: puts built applications and libraries on this machine.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Three lines end in a blank; keep them.
const char* const k_help = R"(
        The "tavel install" tool installs the project's applications and 
        provided libraries for use on the local system.  Applications are
        installed into the user's ~/bin directory, and libraries are installed
        into the local teapot repository.

        By default, all applications and libraries listed in project.tavel 
        are installed.

        tavel install app ?<name>...?
            Install all applications.  Optionally, install the named
            applications.

        tavel install lib ?<name>...?
            Install all libraries.  Optionally, install the named libraries.

        "tavel install" will output warnings for apps or libs that haven't
        been built.

        NOTE: "tavel install" doesn't build anything.  To ensure you're 
        installing the latest code, do a "tavel build" first.
    )";

void Execute(const StringList&) { fatal("The \"install\" tool is not available yet."); }

}  // namespace

void tools::define_install() {
    tool::define("install",
                 {.description = "Install applications and libraries",
                  .arity = Arity::at_least(0),
                  .usage = "?app|lib? ?<name>...?",
                  .needstree = true},
                 k_help, Execute);
}
