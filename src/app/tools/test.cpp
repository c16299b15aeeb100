// The test tool: runs the project's test suites.
#include <algorithm>

#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/running/tester.hpp"
#include "app/running/testreport.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"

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

        tavel test <options...>
            Runs the test suites of all targets, each with the options,
            which go to tcltest(n) as they do for a single target: for
            example, "tavel test -match 'json-*'" runs only the matching
            tests of every target.  With tcltest's -verbose option the
            whole output of each suite is shown instead of its summary.

        tavel test ?<target> ?<module>?? --junit <file>
            Also writes a JUnit XML report of the run to <file> for CI
            systems: one <testsuite> per target, one <testcase> per test.
            The option (or --junit=<file>) may stand anywhere among the
            arguments and is not passed to tcltest(n).  Setting
            TAVEL_TEST_REPORT to a file name writes the report of every
            run of the suites, "tavel build all" included.  A file that
            holds anything but an earlier report is left as it is.

        tavel test ... --junit <file> --junit-flavor <flavor>
            Chooses the attributes of the report.  "xunit" (the default)
            keeps to the JUnit schema of Jenkins' xUnit plugin, which
            every reader takes.  "gitlab" adds the test file of each
            <testcase> (file="test/<target>/<module>.test"), which GitLab
            links to, and the skipped count of <testsuites>; the xUnit
            plugin refuses both.  TAVEL_JUNIT_FLAVOR sets it for every run.

        tavel test ... --timeout <seconds>
            Ends the Tcl shell of a suite, with the processes it started,
            once it has run that long; the test that was running is
            reported as an error, and the report is written.  Setting
            TAVEL_TEST_TIMEOUT does the same for every run; 0 is no limit.

        A test file that ends while one of its tests runs (an exit, a
        signal) is named with that test, and its target fails.
    )";

// tavel's own options, which may stand anywhere among the arguments and are
// not passed to tcltest; the last of each counts.
const std::string k_report_option = "--junit";
const std::string k_flavor_option = "--junit-flavor";
const std::string k_timeout_option = "--timeout";

struct OwnOptions {
    std::optional<std::string> report, flavor, timeout;
};

// The target or module name at the front of the arguments, if the first one
// is no option.
std::string TakeName(StringList& args) {
    if (args.empty() || starts_with(args.front(), "-")) return {};
    return lshift(args);
}

// Takes tavel's own options out of the arguments.
OwnOptions TakeOwnOptions(StringList& args) {
    OwnOptions own;
    const std::pair<const std::string*, std::optional<std::string>*> options[] = {
        {&k_report_option, &own.report}, {&k_flavor_option, &own.flavor}, {&k_timeout_option, &own.timeout}};
    StringList rest;
    for (size_t i = 0; i < args.size(); ++i) {
        bool taken = false;
        for (const auto& [name, value] : options) {
            std::string what = *name == k_report_option ? "a file name" : "a value";
            if (args[i] == *name) {
                if (i + 1 == args.size()) usage_error("The option " + *name + " needs " + what + ".");
                *value = args[++i];
            } else if (starts_with(args[i], *name + "=")) {
                *value = args[i].substr(name->size() + 1);
            } else {
                continue;
            }
            if (value->value().empty()) usage_error("The option " + *name + " needs " + what + ".");
            taken = true;
            break;
        }
        if (!taken) rest.push_back(args[i]);
    }
    args = rest;
    return own;
}

// tcltest's -verbose among the options (tcltest takes a unique beginning of
// an option's name too): the user wants to see what it prints.
bool AsksForOutput(const StringList& options) {
    const std::string verbose = "-verbose";
    for (size_t i = 0; i < options.size(); i += 2)
        if (options[i].size() >= 2 && starts_with(verbose, options[i])) return true;
    return false;
}

// A suite that reports failures makes the run fail, after everything is shown.
void RequireNoFailures(const StringList& failed) {
    if (!failed.empty()) fatal("Test failures in: " + join(failed, ", "));
}

StringList Sorted(StringList names) {
    std::sort(names.begin(), names.end());
    return names;
}

void Execute(const StringList& argv) {
    StringList args = argv;
    OwnOptions own = TakeOwnOptions(args);
    std::string target = TakeName(args);
    std::string module = TakeName(args);

    if (target.empty()) {
        if (tester::targets().empty()) {
            tester::pass_over_non_targets();
            fatal("No test targets found in " + project::root({"test"}) + ".");
        }
        tester::Settings settings = tester::settings_for(own.report, own.flavor, own.timeout);
        StringList failed;
        // The options, if any, go to every target's suite.
        if (verbose()) {
            failed = tester::runall(tester::Mode::RealTime, settings, args);
        } else if (AsksForOutput(args)) {
            failed = tester::runall(tester::Mode::Verbose, settings, args);
        } else {
            print("Summarizing test results.  Use 'tavel -verbose test'");
            print("to see the details.");
            print("");
            failed = tester::runall(tester::Mode::Quiet, settings, args);
        }
        RequireNoFailures(failed);
        return;
    }

    if (!is_directory(project::root({"test", target}))) {
        usage_error("'" + target + "' is not a valid test target." +
                    valid_names_note(target, Sorted(tester::targets()), "the project's test targets"));
    }
    tester::Settings settings = tester::settings_for(own.report, own.flavor, own.timeout);
    if (!tester::runtest(target, module, args, settings)) RequireNoFailures({target});
}

}  // namespace

void tools::define_test() {
    tool::define("test",
                 {.description = "Executes the project test suite.",
                  .arity = Arity::at_least(0),
                  .usage = "?<target> ?<module>?? ?<options>...?",
                  .needstree = true},
                 k_help, Execute);
}
