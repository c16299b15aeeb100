// The test tool: runs the project's test suites.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Three lines end in blanks, the third in two; keep them.
const char* const k_help = R"(
        The "tavel test" tool executes the project Tcltest test suite.  By 
        default, "tavel test" runs the test suites for all subdirectories of
        <root>/test.  

        tavel test
            Runs all test subdirectories, summarizing the results.  To see
            the full output, use 'tavel -verbose test'

        tavel test <target> ?<options...>?
            Runs the test suite for the <target> subdirectory.

        tavel test <target> <module> ?<options...>?
            Runs the tests for the specific <module> within the <target>
            subdirectory.

        Any options are passed to tcltest(n).

        It is assumed that the target subdirectory contains a test script
        called "all_tests.test" that executes all of the other test scripts
        in the subdirectory.  Note that "tavel new" and "tavel add" create 
        the necessary script whenever a library package is added to the
        project.
    )";

void Execute(const StringList&) { fatal("The \"test\" tool is not available yet."); }

}  // namespace

void tools::define_test() {
    tool::define("test",
                 {"Executes the project test suite.", {0, tool::k_unbounded, "?<target> ?<module>?? ?<options>...?"}, true},
                 k_help, Execute);
}
