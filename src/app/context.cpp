#include "app/context.hpp"

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace context {

void startup() {
    // Project root search and configuration loading hook in here.
}

void prepare_project() {
    // Until the project model exists no directory counts as a project tree.
    fatal(outdent(R"(
        This tool can only be used in a project tree.
        See "tavel help" for more information.
    )"));
}

void ExecuteScript(const std::string& script, const StringList& args) {
    fatal("Running scripts is not available yet.");
}

}  // namespace context
