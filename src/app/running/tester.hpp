// The test runner: runs the project's tcltest suites, one child tclsh per
// suite, and judges their outcome.
#pragma once

#include <optional>
#include <string>

#include "app/running/testreport.hpp"
#include "support/text.hpp"

namespace tester {

// How runall runs and reports the suites:
//   RealTime  output straight to the console while the suite runs;
//   Verbose   merged output captured, then printed whole;
//   Quiet     merged output captured, then only the summary lines printed.
enum class Mode { RealTime, Verbose, Quiet };

// The mode called "realtime", "verbose" or "quiet".  Any other name: FATAL
// "Unknown test mode: "$mode"".
Mode mode(const std::string& name);

// How a run goes beyond what its mode says.
struct Settings {
    // The JUnit XML report to write (absolute, from testreport::path_for);
    // "": none.
    std::string report;
    testreport::Flavor flavor = testreport::Flavor::Xunit;
    // Seconds that each suite's shell may run before its whole process group
    // is killed; 0: no limit.
    double timeout = 0;
};

// The settings of the options as the user gave them (each absent when not
// given), else of the variables TAVEL_TEST_REPORT, TAVEL_JUNIT_FLAVOR and
// TAVEL_TEST_TIMEOUT.  FATAL on a report that cannot be written (see
// testreport::path_for), an unknown flavor, or a timeout that is no number of
// seconds.
Settings settings_for(const std::optional<std::string>& report, const std::optional<std::string>& flavor,
                      const std::optional<std::string>& timeout);

// The test targets: the directories directly under <root>/test (hidden ones
// excluded) that hold an all_tests.test, in the order the directory lists
// them.
StringList targets();

// Prints a line for each directory directly under <root>/test (hidden ones
// excluded) that holds no all_tests.test, such as a folder of helpers or
// fixtures: it is passed over, not run.  runall prints them first.
void pass_over_non_targets();

// Runs every target's all_tests.test in `mode` and returns the targets whose
// suite reported failed tests, in listing order: no failed target is the
// status "no test failed" of the captured modes.  A suite that cannot be run,
// and in the captured modes a test file error, ends the whole run with a FATAL
// error.  A test file error is followed by a line that names its target and
// file.  Leaves this process in the last target directory with TCLLIBPATH set
// to the project's library path.
// The captured modes run the suites side by side, as many at once as there are
// processors or as TAVEL_TEST_JOBS says (FATAL when that is not a positive
// integer), and print exactly what a run of one suite after another prints.
// With a report the run also writes the JUnit XML report of the suites it
// ran, failing ones included; after a fatal failure each target that did not
// run is an error there.  A test file that ended while one of its tests was
// running is named with that test and makes its target fail, and so does a
// failed test that tcltest's own summary did not show.
// Every suite gets `options` after its file name, as runtest hands them on.
StringList runall(Mode mode, const Settings& settings = {}, const StringList& options = {});

// Runs one suite in real time: <root>/test/<target>/<module>.test (module
// "all_tests" when empty) with `options` after the file name.  Returns false
// when its output reported failed tests or a test file error, or a test
// failed or ended its file early.  With a report, writes its JUnit XML report.
bool runtest(const std::string& target, const std::string& module, const StringList& options,
             const Settings& settings = {});

}  // namespace tester
