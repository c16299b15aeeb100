// The test runner's modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/project/project.hpp"
#include "app/running/tester.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "test_support.hpp"

namespace {

// A suite that records that it ran, in <root>/ran, and prints a run-all summary
// with `failed` failures.
std::string Suite(int failed) {
    return "set f [open ../../ran a]; puts $f [file tail [pwd]]; close $f\n"
           "puts \"noise before the summary\"\n"
           "puts \"all_tests.test:\\tTotal\\t2\\tPassed\\t" +
           std::to_string(2 - failed) + "\\tSkipped\\t0\\tFailed\\t" + std::to_string(failed) + "\"\n";
}

// A process has one project root, so every case shares this one and brings
// its own test directory.
const std::string& Root() {
    static ScopedTempDir dir;
    static bool made = [] {
        std::string here = os::pwd();
        project::newroot(dir.path());
        os::cd(here);
        return true;
    }();
    (void)made;
    return dir.path();
}

// What a mode returns and prints for a project whose targets have the given
// failure counts, which targets ran (sorted), and the order of the targets.
struct Outcome {
    StringList failed;
    std::string out;
    std::string ran;
    StringList order;
};

// The runner leaves this process in the last target directory with TCLLIBPATH
// set; each case puts both back.
class TesterTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = os::pwd();
        tcllibpath_ = os::getenv("TCLLIBPATH");
    }
    void TearDown() override {
        os::cd(cwd_);
        os::setenv("TCLLIBPATH", tcllibpath_);
    }

    Outcome RunAll(tester::Mode mode, const std::vector<std::pair<std::string, int>>& suites) {
        const std::string& root = Root();
        std::filesystem::remove_all(root + "/test");
        std::filesystem::remove(root + "/ran");
        for (const auto& [target, failed] : suites)
            writefile(root + "/test/" + target + "/all_tests.test", Suite(failed));
        std::string captured;
        StringList failed;
        {
            OutputDiversion diversion;
            failed = tester::runall(mode);
            captured = diversion.take();
        }
        StringList ran = split(trim(readfile(root + "/ran")), '\n');
        std::sort(ran.begin(), ran.end());
        return {failed, captured, join(ran, " "), tester::targets()};
    }

    // `each` of every target in the order the directory lists them.
    static std::string Each(const StringList& order, const std::function<std::string(const std::string&)>& each) {
        std::string out;
        for (const auto& target : order) out += each(target);
        return out;
    }

private:
    std::string cwd_, tcllibpath_;
};

const std::string k_fail1 = "\tTotal\t2\tPassed\t1\tSkipped\t0\tFailed\t1";
const std::string k_pass = "\tTotal\t2\tPassed\t2\tSkipped\t0\tFailed\t0";

// The quiet line of a target of whom only beta fails.
std::string QuietLine(const std::string& target) {
    return pad(target + ":", 15) + (target == "beta" ? k_fail1 : k_pass) + "\n";
}
// The whole output of beta's suite.
std::string WholeOutput(const std::string&) { return "noise before the summary\nall_tests.test:" + k_fail1 + "\n"; }

}  // namespace

TEST(Tester, ModesByName) {
    EXPECT_EQ(tester::mode("realtime"), tester::Mode::RealTime);
    EXPECT_EQ(tester::mode("verbose"), tester::Mode::Verbose);
    EXPECT_EQ(tester::mode("quiet"), tester::Mode::Quiet);
    Error e = ErrorOf([] { tester::mode("Quiet"); });
    EXPECT_TRUE(e.is(tier::k_fatal));
    EXPECT_EQ(e.message(), "Unknown test mode: \"Quiet\"");
}

// The release build stops on the status of a quiet run: a failure as soon as
// one target failed, yet every target runs.
TEST_F(TesterTest, CapturedModesRunEveryTargetAndNameTheFailedOnes) {
    using tester::Mode;
    // Quiet: one line per target in place of the whole output.
    Outcome got = RunAll(Mode::Quiet, {{"beta", 1}});
    EXPECT_EQ(got.failed, StringList{"beta"});
    EXPECT_EQ(got.out, Each(got.order, QuietLine));
    EXPECT_EQ(got.ran, "beta");

    got = RunAll(Mode::Quiet, {{"alpha", 0}, {"gamma", 0}});
    EXPECT_EQ(got.failed, StringList{});
    EXPECT_EQ(got.out, Each(got.order, QuietLine));
    EXPECT_EQ(got.ran, "alpha gamma");

    got = RunAll(Mode::Quiet, {{"alpha", 0}, {"beta", 1}, {"gamma", 0}});
    EXPECT_EQ(got.failed, StringList{"beta"});
    EXPECT_EQ(got.out, Each(got.order, QuietLine));
    EXPECT_EQ(got.ran, "alpha beta gamma");

    // Verbose: the whole captured output.
    got = RunAll(Mode::Verbose, {{"beta", 1}});
    EXPECT_EQ(got.failed, StringList{"beta"});
    EXPECT_EQ(got.out, Each(got.order, WholeOutput));
    EXPECT_EQ(got.ran, "beta");

    // Real time: the output as it passes, and the failures seen in it.
    got = RunAll(Mode::RealTime, {{"beta", 1}});
    EXPECT_EQ(got.failed, StringList{"beta"});
    EXPECT_EQ(got.out, Each(got.order, WholeOutput));
    EXPECT_EQ(got.ran, "beta");
}

// Later children of the same process (the release build's) inherit both.
TEST_F(TesterTest, LeavesTheLastTargetsDirectoryAndTheLibraryPath) {
    for (tester::Mode mode : {tester::Mode::RealTime, tester::Mode::Quiet}) {
        Outcome got = RunAll(mode, {{"alpha", 0}, {"beta", 0}});
        ASSERT_EQ(got.order.size(), 2u);
        EXPECT_EQ(os::pwd(), Root() + "/test/" + got.order.back());
        EXPECT_EQ(os::getenv("TCLLIBPATH"), Root() + "/lib");
    }
}
