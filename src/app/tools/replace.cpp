// The replace tool: global text replacement across files.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

const char* const k_help = R"(
        The "tavel replace" tool looks for the target text in the named files,
        and replaces it with the substitution text, saving the old content to
        backup files.  E.g.,

            $ tavel replace Fred George *.tcl

        replaces all occurrences of "Fred" with "George" in the .tcl files
        in the current directory.

        NOTE: "tavel replace" is not tied to the project tree; it can be used
        with any text files.
    )";

void Execute(const StringList&) { fatal("The \"replace\" tool is not available yet."); }

}  // namespace

void tools::define_replace() {
    tool::define("replace",
                 {"Global text replacement across files.", {3, tool::k_unbounded, "<target> <subtext> <file> ?<file>...?"},
                  false},
                 k_help, Execute);
}
