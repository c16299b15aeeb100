// What the suites' shells say of each test, and the JUnit XML report of a test
// run for CI systems: one <testsuite> per target, one <testcase> per tcltest
// test with its outcome, time and output.  The outcomes come from tcltest
// itself: a small Tcl file, handed to the shell in front of the test script,
// notes each test as tcltest counts it, as it happens, and leaves the console
// output as it is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/text.hpp"

namespace testreport {

// The attributes that the report carries beyond the rules of the JUnit
// schema of Jenkins' xUnit plugin, which every reader takes:
//   Xunit   none (the default);
//   Gitlab  <testcase file="..."> (GitLab links each case to its test file)
//           and <testsuites skipped="...">.
enum class Flavor { Xunit, Gitlab };

// The flavor that `option` names ("xunit", "gitlab"), else TAVEL_JUNIT_FLAVOR,
// else Xunit.  FATAL for any other name.
Flavor flavor_for(const std::optional<std::string>& option);

// The report that a run writes: `option` when the user gave one, else the
// value of TAVEL_TEST_REPORT; "" when neither names a file.  The result is
// absolute (a relative name is taken from the current directory).  FATAL when
// the file's directory does not exist, when the name is a directory, or when
// the file holds anything but an earlier JUnit report (an empty file aside),
// so that a mistyped name costs no test run and no file.
std::string path_for(const std::optional<std::string>& option);

enum class Outcome { Passed, Failed, Skipped, Error };

struct Case {
    std::string name;
    std::string classname;
    std::string file;  // relative to the project root when it lies inside
    double seconds = 0;
    Outcome outcome = Outcome::Passed;
    std::string message;
    std::string text;    // the failure's report, the error's details
    std::string output;  // what a failed or erroring test wrote
};

// The outcome of one target's run.
struct Suite {
    std::string name;
    double seconds = 0;
    std::vector<Case> cases;
    std::string output;
    // One line for each test file that ended while a test in it was running,
    // naming the file, the test and how the file ended.
    StringList ended_early;

    // A test failed or erred.
    bool failed() const;
};

// Watches the Tcl shells of one run of the suites.
class Recorder {
public:
    Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder();

    // Lets the Tcl shell of `run` (the shell, the test script, its options)
    // and the shells it starts for its test files note each test of the
    // suite of `target`.
    void instrument(proc::Invocation& run, const std::string& target);
    // The outcome of `target`'s run of `testfile`: how it ended, what it
    // printed (its standard output, or its merged output) and what its
    // shells noted.
    Suite collect(const std::string& target, const std::string& testfile, const proc::Result& result,
                  const std::string& output) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Report {
public:
    // Collects the suites of one run for the report at `path` (absolute).
    Report(const std::string& path, Flavor flavor);
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    void add(const Suite& suite);
    // Takes in that `target`'s suite `testfile` did not run: one error, with
    // `why` as its message and `text` as its text.
    void not_run(const std::string& target, const std::string& testfile, const std::string& why,
                 const std::string& text);
    // Writes the report of every suite taken in so far, in the order taken,
    // through a temporary file renamed into place.  Every count is that of
    // the <testcase> elements it counts.
    void write() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// `text` as XML 1.0 can carry it: valid UTF-8 stays as it is; the characters
// that XML does not allow (control characters other than tab, line feed and
// carriage return, U+FFFE and U+FFFF) become Tcl escapes (\x01, \uFFFE), and
// every byte that is no part of valid UTF-8 (lone surrogates included) \xHH.
std::string xml_text(const std::string& text);

}  // namespace testreport
