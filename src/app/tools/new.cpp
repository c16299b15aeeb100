// The new tool: creates project trees from the registered tree types.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

const char* const k_help = R"(
        The "tavel new" tool creates new project trees customized for
        particular purposes.  Enter "tavel new" with no arguments
        for a list of available tree templates, and "tavel new <template>"
        for a description of that template and its arguments.
    )";

void Execute(const StringList&) { fatal("The \"new\" tool is not available yet."); }

}  // namespace

void tools::define_new() {
    tool::define("new", {"Create new project trees", {0, tool::k_unbounded, "<template> <arg>..."}, false}, k_help,
                 Execute);
}
