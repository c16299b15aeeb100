// The test runner's modes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "app/project.hpp"
#include "app/tester.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"

namespace {

// A suite that records that it ran, in <root>/ran, and prints a run-all summary
// with `failed` failures.
std::string Suite(int failed) {
    return "set f [open ../../ran a]; puts $f [file tail [pwd]]; close $f\n"
           "puts \"noise before the summary\"\n"
           "puts \"all_tests.test:\\tTotal\\t2\\tPassed\\t" +
           std::to_string(2 - failed) + "\\tSkipped\\t0\\tFailed\\t" + std::to_string(failed) + "\"\n";
}

// What a mode returns and prints for a project whose targets have the given
// failure counts, which targets ran (sorted), and the order of the targets.
struct Outcome {
    bool status;
    std::string out;
    std::string ran;
    StringList order;
};

Outcome RunAll(const std::string& mode, const std::vector<std::pair<std::string, int>>& suites) {
    char tmpl[] = "/tmp/tavel-tester-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    for (const auto& [target, failed] : suites) writefile(dir + "/test/" + target + "/all_tests.test", Suite(failed));
    project::newroot(dir);
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    bool status = tester::runall(mode);
    flush_output();
    std::cout.rdbuf(old);
    StringList ran = split(trim(readfile(dir + "/ran")), '\n');
    std::sort(ran.begin(), ran.end());
    StringList order = tester::targets();
    std::filesystem::remove_all(dir);
    return {status, captured.str(), join(ran, " "), order};
}

// The runner changes the working directory, TCLLIBPATH and the project root for
// the rest of the process, so each run happens in a process of its own, which
// reports a mismatch on standard error and in its exit status.  The expected
// output is `each` of every target, in the order the directory lists them.
void Expect(const Outcome& got, bool status, const std::function<std::string(const std::string&)>& each,
            const std::string& ran) {
    std::string out;
    for (const auto& target : got.order) out += each(target);
    bool same = got.status == status && got.out == out && got.ran == ran;
    if (!same) std::cerr << "status " << got.status << "\nran: " << got.ran << "\noutput:\n" << got.out;
    std::exit(same ? 0 : 1);
}

const std::string k_fail1 = "\tTotal\t2\tPassed\t1\tSkipped\t0\tFailed\t1";
const std::string k_pass = "\tTotal\t2\tPassed\t2\tSkipped\t0\tFailed\t0";

// The quiet line of a target of whom only beta fails.
std::string QuietLine(const std::string& target) {
    return pad(target + ":", 15) + (target == "beta" ? k_fail1 : k_pass) + "\n";
}
// The whole output of beta's suite.
std::string WholeOutput(const std::string&) { return "noise before the summary\nall_tests.test:" + k_fail1 + "\n"; }

}  // namespace

TEST(Tester, UnknownModeIsRefusedBeforeAnythingRuns) {
    try {
        tester::runall("Quiet");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is("FATAL"));
        EXPECT_EQ(e.message(), "Unknown test mode: \"Quiet\"");
    }
}

// The release build stops on the status of a quiet run: 0 as soon as one
// target failed, yet every target runs.
TEST(Tester, CapturedModesRunEveryTargetAndGiveTheirStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using ::testing::ExitedWithCode;
    // Quiet: one line per target in place of the whole output.
    EXPECT_EXIT(Expect(RunAll("quiet", {{"beta", 1}}), false, QuietLine, "beta"), ExitedWithCode(0), "");
    EXPECT_EXIT(Expect(RunAll("quiet", {{"alpha", 0}, {"gamma", 0}}), true, QuietLine, "alpha gamma"),
                ExitedWithCode(0), "");
    EXPECT_EXIT(Expect(RunAll("quiet", {{"alpha", 0}, {"beta", 1}, {"gamma", 0}}), false, QuietLine,
                       "alpha beta gamma"),
                ExitedWithCode(0), "");
    // Verbose: the whole captured output.
    EXPECT_EXIT(Expect(RunAll("verbose", {{"beta", 1}}), false, WholeOutput, "beta"), ExitedWithCode(0), "");
    // Real time gives no status.
    EXPECT_EXIT(Expect(RunAll("realtime", {{"beta", 1}}), true, WholeOutput, "beta"), ExitedWithCode(0), "");
}
