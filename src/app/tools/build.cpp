// The build tool: libraries, applications, release and cross-platform builds.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Two lines end in a blank; keep them.
const char* const k_help = R"(
        The "tavel build" tool builds the project's applications and 
        provided libraries, as listed in the project.tavel file.  By
        default, all applications and libraries are built.

        tavel build
            Build all libraries and applications for the current platform.

        tavel build app ?<name>...?
            Build all of the applications.  Optionally, build the named
            applications.

        tavel build lib ?<name>...?
            Build all of the libraries.  Optionally, build the named libraries.

        tavel build all
            Performs all build related tasks for the current platform, halting
            on error:

            * Verifies all external depencies.
            * Runs all tests
            * Formats all documentation
            * Builds all library .zip files
            * Builds all executables
            * Builds all distributions

            This is the command you use when you are ready to cut a release.

        tavel build for <platform> ?-version <version>? ?-threads yes|no?
            Builds the project's standalone executables for the named platform.
            By default, Tavel will choose the newest threaded basekits for the platform.
            Use the options to select particular basekits.

            To see the available basekits, use

               tavel basekit list -source local

            Use 'tavel basekit get' to acquire additional basekits from 
            teapot.activestate.com.

            This command assumes that 'tavel build all' has been performed
            successfully; thus, it performs only these tasks:

            * Builds the project's standalone executables for the given platform.
            * Builds any "%platform"-based distribution sets for the given platform.

            NOTE: An application can only be built "cross-platform" when the
            application's code is pure-Tcl.  Tavel can pull binary external
            dependencies from teapot.activestate.com, but cannot cross-compile
            locally-built binary extensions.
    )";

void Execute(const StringList&) { fatal("The \"build\" tool is not available yet."); }

}  // namespace

void tools::define_build() {
    tool::define("build",
                 {.description = "Build applications and libraries",
                  .arity = Arity::at_least(0),
                  .usage = "?subcommand? ?<args>...?",
                  .needstree = true},
                 k_help, Execute);
}
