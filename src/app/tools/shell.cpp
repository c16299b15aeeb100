// The shell tool: a console on the project's code.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

const char* const k_help = R"(
        The "tavel shell" tool opens a Tkcon console window on the code in
        the project tree, allowing interactive testing.

        If the project defines an application, the application's loader
        script is loaded.
    )";

void Execute(const StringList&) { fatal("The \"shell\" tool is not available yet."); }

}  // namespace

void tools::define_shell() {
    tool::define("shell", {"Opens a shell console on the project code.", {0, 0, ""}, true}, k_help, Execute);
}
