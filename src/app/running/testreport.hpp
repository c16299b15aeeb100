// The JUnit XML report of a test run, for CI systems: one <testsuite> per
// target, one <testcase> per tcltest test with its outcome and time, and the
// counts that tcltest's summary lines give.  The outcomes come from tcltest
// itself: a small Tcl file, handed to the shell in front of the test script,
// notes each test as tcltest counts it and leaves the console output as it is.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/text.hpp"

namespace testreport {

// The report that a run writes: `option` when the user gave one, else the
// value of TAVEL_TEST_REPORT; "" when neither names a file.  The result is
// absolute (a relative name is taken from the current directory).  FATAL when
// the file's directory does not exist or the name is a directory, so that a
// mistyped name costs no test run.
std::string path_for(const std::optional<std::string>& option);

class Report {
public:
    // Collects the suites of one run for the report at `path` (absolute).
    explicit Report(const std::string& path);
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    // Lets the Tcl shell of `run` (the shell, the test script, its options)
    // note the outcome of each test for the suite of `target`.
    void instrument(proc::Invocation& run, const std::string& target);
    // Takes in how `target`'s run of `testfile` ended and what it printed
    // (its standard output, or its merged output).
    void add(const std::string& target, const std::string& testfile, const proc::Result& result,
             const std::string& output);
    // Takes in that `target`'s suite `testfile` did not run: one error, with
    // `why` as its message and `text` as its text.
    void not_run(const std::string& target, const std::string& testfile, const std::string& why,
                 const std::string& text);
    // Writes the report of every suite taken in so far, in the order taken,
    // through a temporary file renamed into place.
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
