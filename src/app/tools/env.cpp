// The env tool: the development environment as tavel sees it.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

const char* const k_help = R"(
        The "tavel env" tool displays information about the development
        environment as seen by Tavel: the tclsh and other tools it is using,
        whether or not it can find them, and how it found them.
    )";

void Execute(const StringList&) { fatal("The \"env\" tool is not available yet."); }

}  // namespace

void tools::define_env() {
    tool::define("env",
                 {.description = "Describes the development environment.",
                  .arity = Arity::exactly(0),
                  .usage = "",
                  .needstree = false}, k_help, Execute);
}
