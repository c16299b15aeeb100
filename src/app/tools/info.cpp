// The info tool: the project's metadata on the console.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// The first line ends in a blank; keep it.
const char* const k_help = R"(
        The "tavel info" tool displays the project's metadata to the console 
        in human-readable form.
    )";

void Execute(const StringList&) { fatal("The \"info\" tool is not available yet."); }

}  // namespace

void tools::define_info() {
    tool::define("info", {"Displays the project metadata to the console.", {0, 0, ""}, true}, k_help, Execute);
}
