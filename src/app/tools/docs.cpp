// The docs tool: formats the project's documents and man pages.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Two lines end in a blank; keep them.
const char* const k_help = R"(
        The "tavel docs" tool formats the project's taveldoc(5) and 
        manpage(5) documentation.

        By default, the tool formats all *.taveldoc documents found in 
        <root>/docs/ and it subdirectories, and all *.manpage documents
        in <root>/docs/man*/.  If <target> is given, it may be one of the following:

        * A man page directory name, e.g., "mann", to format all man pages
          in the directory.

        * "docs", to format all *.taveldoc documents found in <root>/docs.

        * The name of a subdirectory of "docs", e.g., "mysubdir", to format
          all *.taveldoc documents found in <root>/docs/mysubdir.

        * The name of a taveldoc(5) file.

        Tavel supports four man page sections out of the box:

        man1   - Section (1): Applications
        man5   - Section (5): File Formats
        mann   - Section (n): Tcl Packages
        mani   - Section (i): Tcl Interfaces

        Additional sections can be defined "TBD".
    )";

void Execute(const StringList&) { fatal("The \"docs\" tool is not available yet."); }

}  // namespace

void tools::define_docs() {
    tool::define("docs", {"Formats project documentation.", {0, 1, "?<target>?"}, true}, k_help, Execute);
}
