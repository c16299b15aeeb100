// The version tool: tavel's own project information.
#include "app/cli/self_info.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/output.hpp"

namespace {

void Execute(const StringList&) {
    print("Tavel " + std::string(self_info::k_version) + ": " + self_info::k_description);
    print("");
    print("Home Page: " + std::string(self_info::k_homepage));
    print("");
    print("Please submit bug reports to the issue tracker at the home page.");
}

}  // namespace

void tools::define_version() {
    tool::define("version",
                 {.description = "Displays the Tavel tool's version to the console.",
                  .arity = Arity::exactly(0),
                  .usage = "",
                  .needstree = false},
                 R"(
        The "tavel version" tool displays the Tavel application's version
        to the console in human-readable form.
    )",
                 Execute);
}
