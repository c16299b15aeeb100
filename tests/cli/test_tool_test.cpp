// The test tool: quiet summaries, real-time runs, targets and modules with
// tcltest options, and the failures of suites and runs.  The suites run in the
// real tclsh with the real tcltest.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "../tools/processes.hpp"
#include "common/text.hpp"
#include "demo_project.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

using TestToolTest = DemoProjectTest;

namespace {

const std::string k_head =
    "Summarizing test results.  Use 'tavel -verbose test'\n"
    "to see the details.\n"
    "\n";

std::string Counts(int total, int passed, int skipped, int failed) {
    return "\tTotal\t" + std::to_string(total) + "\tPassed\t" + std::to_string(passed) + "\tSkipped\t" +
           std::to_string(skipped) + "\tFailed\t" + std::to_string(failed);
}

}  // namespace

TEST_F(TestToolTest, NewApplicationProjectFailsItsDummyTestUntilItIsFixed) {
    ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
    cd(demo());
    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, k_head + "app_demo:      " + Counts(1, 0, 0, 1) + "\nTest failures in: app_demo\n");

    ASSERT_EQ(tavel({"replace", "set a false", "set a true", "test/app_demo/app_demo.test"}).status, 0);
    r = tavel({"test"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k_head + "app_demo:      " + Counts(1, 1, 0, 0) + "\n\n");
}

TEST_F(TestToolTest, QuietRunSummarisesAndFailsUntilTheDummyTestIsFixed) {
    make_demo();
    const std::string failing = "app_demo:      " + Counts(1, 0, 0, 1) + "\n";

    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, k_head + failing + "Test failures in: app_demo\n");

    // Options without a target go to every target: -match skips the failing test.
    r = tavel({"test", "-match", "nosuch"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k_head + "app_demo:      " + Counts(1, 0, 1, 0) + "\n\n");

    set_dummy(true);
    r = tavel({"test"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k_head + "app_demo:      " + Counts(1, 1, 0, 0) + "\n\n");
}

TEST_F(TestToolTest, VerboseRunShowsTcltestsOwnOutputThenTheFailure) {
    make_demo();
    RunResult r = tavel({"-verbose", "test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Contains(r.out, "Summarizing"));
    size_t failed_test = r.out.find("==== dummy-1.1 dummy test FAILED\n");
    size_t summary = r.out.find("all_tests.test:" + Counts(1, 0, 0, 1) + "\n");
    size_t message = r.out.find("Test failures in: app_demo\n");
    ASSERT_NE(failed_test, std::string::npos) << r.out;
    ASSERT_NE(summary, std::string::npos) << r.out;
    EXPECT_LT(failed_test, summary);
    EXPECT_EQ(message, r.out.size() - std::string("Test failures in: app_demo\n").size());

    set_dummy(true);
    r = tavel({"-verbose", "test"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "all_tests.test:" + Counts(1, 1, 0, 0) + "\n")) << r.out;
    EXPECT_TRUE(ends_with(r.out, "Sourced 1 Test Files.\n\n")) << r.out;
}

// On a console the suite writes to a terminal (Tcl then ends its lines with
// CRLF); its failures must still be seen.
TEST_F(TestToolTest, VerboseRunOnATerminalFailsToo) {
    make_demo();
    RunResult r = run({"script", "-qec", std::string("'") + TAVEL_BINARY + "' -verbose test", "/dev/null"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Contains(r.out, "==== dummy-1.1 dummy test FAILED")) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\nTest failures in: app_demo\r\n")) << r.out;
}

TEST_F(TestToolTest, TargetAndModuleRunsPassTheirOptionsToTcltest) {
    make_demo();

    // all_tests.test hands -match on to the suites it runs.
    RunResult r = tavel({"test", "app_demo", "-match", "nosuch"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "all_tests.test:" + Counts(1, 0, 1, 0) + "\n")) << r.out;

    for (const StringList& args : {StringList{"test", "app_demo"}, StringList{"test", "app_demo", "app_demo"}}) {
        SCOPED_TRACE(join(args, " "));
        r = tavel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.out, ".test:" + Counts(1, 0, 0, 1) + "\n")) << r.out;
        EXPECT_TRUE(ends_with(r.out, "\nTest failures in: app_demo\n")) << r.out;
    }

    // "p" of -verbose bps makes tcltest name the passing test, which it does not by default.
    set_dummy(true);
    r = tavel({"test", "app_demo", "app_demo"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "app_demo.test:" + Counts(1, 1, 0, 0) + "\n\n");
    r = tavel({"test", "app_demo", "app_demo", "-verbose", "bps"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "++++ dummy-1.1 PASSED\napp_demo.test:" + Counts(1, 1, 0, 0) + "\n\n");
}

// tcltest options without a target reach the suite of every target, in
// every mode: side by side, one at a time and in real time.  With tcltest's
// -verbose the whole output of each suite is shown.
TEST_F(TestToolTest, OptionsWithoutATargetReachEveryTarget) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    for (const char* target : {"one", "two"}) {
        write(std::string("test/") + target + "/all_tests.test", k_all_tests);
        write(std::string("test/") + target + "/" + target + ".test",
              "package require tcltest 2.3\nnamespace import ::tcltest::test\n"
              "test a-1 {} -body {set x 1} -result 1\ntest a-2 {} -body {set x 2} -result 2\n"
              "test b-1 {} -body {set x 1} -result 2\n::tcltest::cleanupTests\n");
    }
    // Only the other target's file names "x": -file picks files in each.
    write("test/two/x.test",
          "package require tcltest 2.3\nnamespace import ::tcltest::test\n"
          "test a-3 {} -body {set x 3} -result 3\n::tcltest::cleanupTests\n");
    StringList listed = ListedTargets(demo() + "/test");
    auto quiet = [&](const std::function<std::string(const std::string&)>& counts) {
        std::string out = k_head;
        for (const auto& t : listed) out += pad(t + ":", 15) + counts(t) + "\n";
        return out;
    };
    struct Case {
        StringList options;
        std::function<std::string(const std::string&)> counts;
        int status;
    };
    const Case cases[] = {
        {{"-match", "a-*"},
         [](const std::string& t) { return t == "two" ? Counts(4, 3, 1, 0) : Counts(3, 2, 1, 0); },
         0},
        {{"-skip", "a-*"},
         [](const std::string& t) { return t == "two" ? Counts(4, 0, 3, 1) : Counts(3, 0, 2, 1); },
         1},
        {{"-file", "x*"}, [](const std::string& t) { return t == "two" ? Counts(1, 1, 0, 0) : Counts(0, 0, 0, 0); }, 0},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"TAVEL_TEST_JOBS=1", "TAVEL_TEST_JOBS=2"}) {
            SCOPED_TRACE(join(c.options, " ") + ", " + jobs);
            StringList argv{"env", jobs, TAVEL_BINARY, "test"};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            RunResult r = run(argv);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, quiet(c.counts) + (c.status ? "Test failures in: " + join(listed, ", ") + "\n" : "\n"));
        }
    }

    // In real time, and with tcltest's -verbose, each suite's whole output.
    for (const StringList& args :
         {StringList{"-verbose", "test", "-match", "a-*", "-verbose", "p"},
          StringList{"test", "-match", "a-*", "-verbose", "p"}, StringList{"test", "-match", "a-*", "-verb", "p"}}) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(Contains(r.out, "Summarizing")) << r.out;
        std::string passed;
        for (const auto& line : split(r.out, '\n'))
            if (starts_with(line, "++++ ") || starts_with(line, "all_tests.test:")) passed += line + "\n";
        std::string expected;
        for (const auto& t : listed)
            expected +=
                t == "two"
                    ? "++++ a-1 PASSED\n++++ a-2 PASSED\n++++ a-3 PASSED\nall_tests.test:" + Counts(4, 3, 1, 0) + "\n"
                    : "++++ a-1 PASSED\n++++ a-2 PASSED\nall_tests.test:" + Counts(3, 2, 1, 0) + "\n";
        EXPECT_EQ(passed, expected) << r.out;
    }
}

TEST_F(TestToolTest, UnknownTargetsAndModules) {
    make_demo();
    write("test/notes", "a plain file\n");
    make_directories(demo() + "/test/empty");
    struct Case {
        StringList args;
        std::string out;
        int status;  // 2: a mistake in the command line
    };
    const std::string targets = "The project's test targets are: app_demo.\n";
    const Case cases[] = {
        {{"test", "nosuch"}, "'nosuch' is not a valid test target.\n" + targets, 2},
        {{"test", "notes"}, "'notes' is not a valid test target.\n" + targets, 2},
        {{"test", "app_dem"}, "'app_dem' is not a valid test target.\n" + targets + "Did you mean \"app_demo\"?\n", 2},
        {{"test", "app_demo", "nosuch"}, "Cannot find 'nosuch.test'.\n", 1},
        {{"test", "app_demo", "nosuch", "-match", "x"}, "Cannot find 'nosuch.test'.\n", 1},
        {{"test", "empty"}, "Cannot find 'all_tests.test'.\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(TestToolTest, NoTestTargets) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test");
    const std::string message = "No test targets found in " + demo() + "/test.\n";
    for (bool verbose : {false, true}) {
        RunResult r = tavel(verbose ? StringList{"-verbose", "test"} : StringList{"test"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, message);
    }
    // Plain files and hidden directories are no targets.
    write("test/README", "notes\n");
    write("test/.hidden/all_tests.test", k_all_tests);
    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, message);
}

TEST_F(TestToolTest, QuietRunOfSeveralTargetsRunsThemAllAndNamesTheFailingOnes) {
    make_demo();
    auto suite = [&](const std::string& target, bool passing) {
        write("test/" + target + "/all_tests.test", k_all_tests);
        write("test/" + target + "/" + target + ".test",
              std::string("package require tcltest 2.3\nnamespace import ::tcltest::test\n"
                          "test t-1 {} -body {set a 1} -result ") +
                  (passing ? "1" : "2") + "\n::tcltest::cleanupTests\n");
    };
    suite("fourteen_chars", true);
    suite("zfail", false);
    suite(".hidden", false);
    write("test/silent/all_tests.test", "# prints no summary\n");

    std::string expected = k_head;
    StringList failed;
    for (const auto& t : ListedTargets(demo() + "/test")) {
        if (t == "app_demo") expected += "app_demo:      " + Counts(1, 0, 0, 1) + "\n";
        if (t == "fourteen_chars") expected += "fourteen_chars:" + Counts(1, 1, 0, 0) + "\n";
        if (t == "zfail") expected += "zfail:         " + Counts(1, 0, 0, 1) + "\n";
        if (t == "silent") expected += "\n";
        if (t == "app_demo" || t == "zfail") failed.push_back(t);
    }
    ASSERT_EQ(failed.size(), 2u);

    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected + "Test failures in: " + join(failed, ", ") + "\n");
}

TEST_F(TestToolTest, SuiteThatFailsWhileBeingSourcedEndsTheRunWithTheErrorLine) {
    make_demo();
    write("test/app_demo/app_demo.test", "error \"cannot load the package\"\n");

    // The next line names the target and the file.
    const std::string error =
        "Test file error: cannot load the package\n"
        "In \"test/app_demo/app_demo.test\" of the target \"app_demo\".\n";
    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, k_head + error);

    // Passed through, the lines are shown with the rest, and the run still fails.
    r = tavel({"-verbose", "test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "\napp_demo.test\n" + error)) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\nTest failures in: app_demo\n")) << r.out;

    // A file that prints a line like a file name is not taken for another one.
    write("test/app_demo/app_demo.test", "puts nosuch.test\nputs all_tests\nerror \"cannot load the package\"\n");
    r = tavel({"test"});
    EXPECT_EQ(r.out, k_head + error);
}

TEST_F(TestToolTest, ARunThatFailsStopsWithItsReason) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    write("test/broken/all_tests.test", "puts \"going\"\nexit 3\n");

    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, k_head +
                         "\nError running tests for: broken\n--> going\nchild process exited abnormally\n\n"
                         "Use 'tavel -verbose test' or 'tavel test broken'\nto see the details.\n");

    r = tavel({"-verbose", "test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "going\nError running tests: child process exited abnormally\n");
}

// A directory under test/ without all_tests.test (helpers, fixtures) is no
// target: it is passed over with a line, and the targets beside it run and
// are reported.  Named on its own it is still looked at.
TEST_F(TestToolTest, DirectoriesWithoutARunAllScriptArePassedOver) {
    make_demo();
    set_dummy(true);
    write("test/devtools/testutilities.tcl", "proc helper {} {}\n");
    write("test/second/all_tests.test", k_all_tests);
    write("test/second/second.test",
          "package require tcltest 2.3\nnamespace import ::tcltest::test\n"
          "test s-1 {} -body {set x 1} -result 1\n::tcltest::cleanupTests\n");
    make_directories(demo() + "/test/fixtures/all_tests.test");
    std::string passed_over, summaries;
    for (const auto& t : ListedTargets(demo() + "/test")) {
        if (t == "devtools" || t == "fixtures")
            passed_over += "Passing over test/" + t + ": it holds no all_tests.test.\n";
        if (t == "app_demo" || t == "second") summaries += pad(t + ":", 15) + Counts(1, 1, 0, 0) + "\n";
    }
    RunResult r = tavel({"test", "--junit", "report.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k_head + passed_over + summaries + "\n");
    // The report holds the two targets and nothing of the others.
    RunResult d = run({"/usr/bin/python3", source_path("tests/tools/junit_dump.py"), "report.xml"});
    ASSERT_EQ(d.status, 0) << d.err;
    std::string reported;
    for (const auto& line : split(d.out, '\n'))
        if (starts_with(line, "suites ") || starts_with(line, "suite ")) reported += line + "\n";
    std::string expected_suites = "suites 2 0 0 0\n";
    for (const auto& t : ListedTargets(demo() + "/test"))
        if (t == "app_demo" || t == "second") expected_suites += "suite '" + t + "' 1 0 0 0 tcltest 1 1 0 0\n";
    EXPECT_EQ(reported, expected_suites);

    r = tavel({"-verbose", "test"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, passed_over + "Tests running in interp:")) << r.out;
    size_t suites = 0;
    for (size_t at = 0; (at = r.out.find("all_tests.test:" + Counts(1, 1, 0, 0), at)) != std::string::npos; ++at)
        ++suites;
    EXPECT_EQ(suites, 2u) << r.out;

    // Named on its own, it is looked at as before.
    r = tavel({"test", "devtools"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot find 'all_tests.test'.\n");

    // Only such directories: no targets, and the lines say why.
    std::filesystem::remove_all(demo() + "/test/app_demo");
    std::filesystem::remove_all(demo() + "/test/second");
    r = tavel({"test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, passed_over + "No test targets found in " + demo() + "/test.\n");
}

TEST_F(TestToolTest, SuitesRunInTheirTargetDirectoryWithTheProjectLibraryOnTheirPath) {
    make_demo();
    set_dummy(true);
    write("test/app_demo/context.test", R"tcl(package require tcltest 2.3
namespace import ::tcltest::test
test context-1 {} -body {
    list [pwd] $::env(TCLLIBPATH) [package require app_demo]
} -result [list )tcl" + demo() + "/test/app_demo " +
                                            demo() + R"tcl(/lib 0.0a0]
::tcltest::cleanupTests
)tcl");
    cd(demo() + "/bin");

    RunResult r = tavel({"test", "app_demo", "context"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, "context.test:" + Counts(1, 1, 0, 0) + "\n\n")) << r.out;

    r = tavel({"test"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, k_head + "app_demo:      " + Counts(2, 2, 0, 0) + "\n\n");
}

namespace {

// A suite prefix that starts a process which outlives the suite, holding the
// suite's standard output and error, and records its pid in <demo>/sleeper.
// The process lives until the test lets go of the FIFO <demo>/tether.
const std::string k_leaves_a_sleeper =
    "set here [file dirname [info script]]\n"
    "set f [open [file join $here ../../sleeper] w]\n"
    "puts $f [exec cat [file join $here ../../tether] &]\nclose $f\n";

}  // namespace

// tclsh itself returns at once after "exec cat ... &"; so does a run of the
// suite: it ends when the suite's shell ends, not when the last process holding
// its output lets go.  The process must still be alive when tavel is back.
TEST_F(TestToolTest, AProcessThatASuiteLeavesRunningDoesNotHoldTheRun) {
    make_demo();
    set_dummy(true);
    write("test/app_demo/all_tests.test", k_leaves_a_sleeper + k_all_tests);
    const std::string summary = Counts(1, 1, 0, 0);
    struct Case {
        StringList args;
        std::string redirect;
    };
    const Case cases[] = {
        {{"test", "app_demo"}, ">out 2>&1"},
        {{"test", "app_demo"}, ">out 2>err"},
        {{"-verbose", "test"}, ">out 2>&1"},
        {{"test"}, ">out 2>&1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " ") + " " + c.redirect);
        StringList argv{"sh", "-c", "\"$0\" \"$@\" " + c.redirect, TAVEL_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Tether tether(demo() + "/tether");
        ASSERT_TRUE(tether.ok());
        RunResult r = run(argv);
        int pid = std::atoi(read(demo() + "/sleeper").c_str());
        EXPECT_TRUE(process_running(pid)) << "tavel waited for the process the suite left behind";
        tether.release();
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Contains(read(demo() + "/out"), summary)) << read(demo() + "/out");
    }
}

namespace {

// Alternates lines on standard output and standard error; with LINEBUF set it
// makes its standard output line-buffered, as it is on a terminal anyway.
const std::string k_alternating = R"tcl(if {[info exists env(LINEBUF)]} {
    fconfigure stdout -buffering line
}
for {set i 1} {$i <= 20} {incr i} {
    puts "out $i"
    puts stderr "err $i"
}
)tcl";

const std::string k_alternated = [] {
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
    return text;
}();

// Tcl ends its lines on a terminal with CRLF, and the terminal adds a CR of its own.
std::string WithoutCR(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace

// The suite's two streams reach the console in the order the suite wrote
// them, whole lines each: on a terminal and through one pipe.
TEST_F(TestToolTest, OutputAndErrorLinesKeepTheirOrder) {
    make_demo();
    set_dummy(true);
    write("test/app_demo/all_tests.test", k_alternating + k_all_tests);

    RunResult r = run({"script", "-qec", std::string("'") + TAVEL_BINARY + "' -verbose test", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(starts_with(WithoutCR(r.out), k_alternated)) << r.out;

    r = run({"sh", "-c", "LINEBUF=1 \"$0\" -verbose test 2>&1", TAVEL_BINARY});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(starts_with(r.out, k_alternated)) << r.out;
}

namespace {

// A suite that notes its start and end in <demo>/log and prints `tail`.  In
// between it waits until BARRIER suites (one by default) have started, however
// long that takes, then sleeps `ms`.
std::string NotingSuite(int ms, const std::string& tail) {
    return R"tcl(set log [file join [file dirname [info script]] ../../log]
proc note {what} {set f [open $::log a]; puts $f "$what [file tail [pwd]]"; close $f}
proc started {} {set f [open $::log]; set n [regexp -all -line {^start } [read $f]]; close $f; return $n}
note start
set want [expr {[info exists env(BARRIER)] ? $env(BARRIER) : 1}]
while {[started] < $want} {after 20}
after )tcl" +
           std::to_string(ms) + "\nnote end\n" + tail;
}

std::string SummaryOf(int failed) {
    return "puts \"all_tests.test:\\tTotal\\t1\\tPassed\\t" + std::to_string(1 - failed) +
           "\\tSkipped\\t0\\tFailed\\t" + std::to_string(failed) + "\"\n";
}

}  // namespace

// The captured run starts the suites side by side, as many as TAVEL_TEST_JOBS
// says or one per processor, and prints exactly what one suite after another
// prints.
TEST_F(TestToolTest, QuietRunRunsTheSuitesSideBySide) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    for (const char* target : {"a", "b", "c", "d"})
        write(std::string("test/") + target + "/all_tests.test", NotingSuite(100, SummaryOf(0)));
    std::string expected = k_head;
    for (const auto& t : ListedTargets(demo() + "/test")) expected += t + ":             " + Counts(1, 1, 0, 0) + "\n";
    expected += "\n";

    // The suites wait for each other, so that as many run at once as may.  An
    // empty setting counts as none: one per processor that this process may
    // run on, as few as that may be.
    const int per_processor = static_cast<int>(std::min<size_t>(4, proc::processors()));
    const std::pair<std::string, int> cases[] = {
        {"TAVEL_TEST_JOBS=1", 1}, {"TAVEL_TEST_JOBS=3", 3}, {"TAVEL_TEST_JOBS=", per_processor}};
    for (const auto& [setting, at_once] : cases) {
        SCOPED_TRACE(setting);
        std::filesystem::remove(demo() + "/log");
        RunResult r = run({"env", setting, "BARRIER=" + std::to_string(at_once), TAVEL_BINARY, "test"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(most_at_once(read(demo() + "/log")), at_once);
    }
}

// A failing suite, a test file error and a killed shell are each reported
// where a run of one suite after another reports them, though a later suite
// ends first; the first two suites listed are slow.
TEST_F(TestToolTest, SideBySideRunsReportFailuresInListingOrder) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    for (const char* target : {"one", "two", "three"}) make_directories(demo() + "/test/" + target);
    StringList listed = ListedTargets(demo() + "/test");
    ASSERT_EQ(listed.size(), 3u);
    const std::string &first = listed[0], &bad = listed[1], &last = listed[2];
    auto line = [](const std::string& t, int failed) {
        return pad(t + ":", 15) + Counts(1, 1 - failed, 0, failed) + "\n";
    };

    struct Case {
        std::string name;
        std::string bad_suite;
        std::string out;
    };
    const Case cases[] = {
        {"failed test", NotingSuite(200, SummaryOf(1)),
         line(first, 0) + line(bad, 1) + line(last, 0) + "Test failures in: " + bad + "\n"},
        {"test file error", NotingSuite(200, "puts \"Test file error: cannot load\"\n" + SummaryOf(0)),
         line(first, 0) + "Test file error: cannot load\nIn \"test/" + bad + "/all_tests.test\" of the target \"" +
             bad + "\".\n"},
        {"killed shell", NotingSuite(200, "exec kill -KILL [pid]\n"),
         line(first, 0) + "\nError running tests for: " + bad +
             "\n--> child killed: kill signal\n\n"
             "Use 'tavel -verbose test' or 'tavel test " +
             bad + "'\nto see the details.\n"},
    };
    write("test/" + first + "/all_tests.test", NotingSuite(400, SummaryOf(0)));
    write("test/" + last + "/all_tests.test", SummaryOf(0));
    for (const auto& c : cases) {
        write("test/" + bad + "/all_tests.test", c.bad_suite);
        for (const char* setting : {"TAVEL_TEST_JOBS=1", "TAVEL_TEST_JOBS=3"}) {
            SCOPED_TRACE(c.name + ", " + setting);
            RunResult r = run({"env", setting, TAVEL_BINARY, "test"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, k_head + c.out);
        }
    }
}

TEST_F(TestToolTest, TestJobsMustBeAPositiveInteger) {
    make_demo();
    for (const char* value : {"0", "-2", "two", "3x", " 4", "00"}) {
        SCOPED_TRACE(value);
        RunResult r = run({"env", std::string("TAVEL_TEST_JOBS=") + value, TAVEL_BINARY, "test"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, k_head + "TAVEL_TEST_JOBS is not a positive integer: \"" + value + "\"\n");
    }
    // Runs that stream their output run one suite at a time and never ask.
    RunResult r = run({"env", "TAVEL_TEST_JOBS=0", TAVEL_BINARY, "test", "app_demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "\nTest failures in: app_demo\n")) << r.out;
}

// A test that ends its test file (an exit, in a shell of the file's own or in
// the suite's one shell) is named with its file, and a failure that a test
// hid by making puts write nothing still counts: the target fails, with or
// without a report.
TEST_F(TestToolTest, ATestThatEndsItsFileOrHidesItsFailureFailsItsTarget) {
    make_demo();
    const std::string head = "package require tcltest 2.3\nnamespace import ::tcltest::*\n";
    const std::string exits = head +
                              "test a-1 {} -body {set x 1} -result 1\n"
                              "test a-2 {} -body {exit 0} -result 1\n"
                              "test a-3 {} -body {set x 1} -result 1\ncleanupTests\n";
    const std::string one_shell =
        "package require tcltest 2.3\nnamespace import ::tcltest::*\n"
        "configure -testdir [file dirname [file normalize [info script]]] "
        "-notfile all_tests.test -singleproc 1\nrunAllTests\n";
    const std::string ended = "app_demo:      a.test ended while test a-2 was running (exit 0)\n";
    struct Case {
        std::string name, all_tests, test;
        std::string out;
    };
    const Case cases[] = {
        {"exit in the file's shell", k_all_tests, exits, "app_demo:      " + Counts(0, 0, 0, 0) + "\n" + ended},
        {"exit in the suite's shell", one_shell, exits, "\n" + ended},
        {"puts made silent", k_all_tests,
         head + "test a-1 {} -body {proc ::puts args {}; set x 1} -result 2\ncleanupTests\n",
         "app_demo:      " + Counts(0, 0, 0, 0) + "\n"},
    };
    std::filesystem::remove(demo() + "/test/app_demo/app_demo.test");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("test/app_demo/all_tests.test", c.all_tests);
        write("test/app_demo/a.test", c.test);
        RunResult r = tavel({"test"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, k_head + c.out + "Test failures in: app_demo\n");
    }
}
