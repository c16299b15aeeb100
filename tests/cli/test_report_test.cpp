// The JUnit XML report of a test run, read back as a CI system reads it, with
// Debian's python3-junitparser: its suites, cases and counts against the
// summary lines that tcltest printed, the escaping of what XML cannot carry,
// failing runs, the switch, and the console output it leaves unchanged.
#include <algorithm>
#include <filesystem>
#include <map>

#include "common/text.hpp"
#include "demo_project.hpp"
#include "support/files.hpp"

namespace {

const std::string k_python = "/usr/bin/python3";

// The lines of `text` that do not begin with one of `prefixes`.
std::string Without(const std::string& text, const StringList& prefixes) {
    std::string kept;
    StringList lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const auto& line : lines) {
        bool drop = false;
        for (const auto& p : prefixes) drop = drop || starts_with(line, p);
        if (!drop) kept += line + "\n";
    }
    return kept;
}

// The console without the clock times that tcltest's run-all prints.
std::string Timeless(const std::string& out) { return Without(out, {"Tests began at ", "Tests ended at "}); }

// "Total 4 Passed 2 Skipped 1 Failed 1" as junit_dump.py gives tcltest's counts.
std::string TcltestCounts(const std::string& summary_tail) {
    StringList f = split(summary_tail, '\t');
    return f.size() == 9 ? f[2] + " " + f[4] + " " + f[6] + " " + f[8] : "(" + summary_tail + ")";
}

const std::string k_head = "package require tcltest 2.3\nnamespace import ::tcltest::*\n";

// junit_check.py found nothing invalid, and its readers agree with the count
// of <testcase> elements.
bool ReadersAgree(const std::string& check) {
    std::map<std::string, std::string> counts;
    for (const auto& line : split(check, '\n')) {
        if (starts_with(line, "invalid")) return false;
        size_t blank = line.find(' ');
        if (blank != std::string::npos) counts[line.substr(0, blank)] = line.substr(blank + 1);
    }
    const std::string& junitparser = counts["junitparser"];
    return !junitparser.empty() && junitparser == counts["gitlab"] &&
           starts_with(junitparser, counts["testcases"] + " ");
}

class TestReportTest : public DemoProjectTest {
protected:
    // What junit_dump.py reads in the report, once junit_check.py has found
    // it valid by the rules of the xUnit plugin's schema (with the attributes
    // of `flavor`) and read with the same counts by junitparser, by GitLab's
    // rule and by counting its <testcase> elements.
    RunResult dump(const std::string& report = "report.xml", const std::string& flavor = "xunit") {
        RunResult check = run({k_python, source_path("tests/tools/junit_check.py"), "--flavor", flavor, report});
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_TRUE(ReadersAgree(check.out)) << report << ":\n" << check.out;
        return run({k_python, source_path("tests/tools/junit_dump.py"), report});
    }

    // A project of four targets, one passing, one with failing tests, one with
    // skipped tests and one with a test file that fails while it is sourced.
    // The roles go by listing order, so that the erroring target, which ends
    // a quiet run, comes last.  Returns the targets by role.
    std::map<std::string, std::string> make_four_targets() {
        make_demo();
        std::filesystem::remove_all(demo() + "/test/app_demo");
        for (const char* name : {"alpha", "beta", "gamma", "delta"}) make_directories(demo() + "/test/" + name);
        StringList listed = ListedTargets(demo() + "/test");
        std::map<std::string, std::string> role{
            {"passing", listed[0]}, {"failing", listed[1]}, {"skipping", listed[2]}, {"erroring", listed[3]}};
        for (const auto& [r, target] : role) write("test/" + target + "/all_tests.test", k_all_tests);
        write("test/" + role["passing"] + "/p.test",
              k_head + "test p-1 {} -body {set x 1} -result 1\ntest p-2 {} {set x 2} 2\ncleanupTests\n");
        write("test/" + role["failing"] + "/f.test", k_head + R"tcl(test f-1 {passes} -body {set x 1} -result 1
test f-2 {wrong result} -body {set x 1} -result 2
test f-3 {raises} -body {error "went wrong"} -result 1
cleanupTests
)tcl");
        write("test/" + role["skipping"] + "/s.test",
              k_head + R"tcl(test s-1 {needs a feature} -constraints nosuchFeature -body {set x 1} -result 1
test s-2 {runs} -body {set x 1} -result 1
test s-3 {known bug} -constraints {unix knownBug} -body {set x 1} -result 1
cleanupTests
)tcl");
        write("test/" + role["erroring"] + "/e.test",
              "package require tcltest 2.3\nerror \"cannot load the package\"\n");
        write("test/" + role["erroring"] + "/ok.test",
              k_head + "test ok-1 {} -body {set x 1} -result 1\ncleanupTests\n");
        return role;
    }
};

// The lines of junit_dump.py's output that hold no failure text or output.
std::string CaseLines(const std::string& dump) { return Without(dump, {"text ", "output "}); }

// The expected case lines of a report without the gitlab flavor's files.
std::string WithoutFiles(const std::string& lines) {
    std::string out;
    for (const auto& line : split(lines, '\n')) {
        size_t file = line.find(" 'test/");
        out += (starts_with(line, "case ") && file != std::string::npos
                    ? line.substr(0, file) + line.substr(line.find('\'', file + 2) + 1)
                    : line);
        out += "\n";
    }
    out.pop_back();
    return out;
}

}  // namespace

// Passing, failing, skipped and erroring tests in four targets: junitparser
// reads every suite and case, and each suite's counts are those of the
// summary line that tcltest printed for it.
TEST_F(TestReportTest, JunitparserReadsTheReportAndItsCountsAreTheSummaryLines) {
    auto role = make_four_targets();
    const std::string& pass = role["passing"];
    const std::string& fail = role["failing"];
    const std::string& skip = role["skipping"];
    const std::string& err = role["erroring"];
    auto cases = [&](const std::string& target) -> std::string {
        auto line = [&](const std::string& module, const std::string& name, const std::string& outcome) {
            return "case '" + target + "." + module + "' '" + name + "' 'test/" + target + "/" + module + ".test' " +
                   outcome + "\n";
        };
        if (target == pass) return line("p", "p-1", "passed") + line("p", "p-2", "passed");
        if (target == fail)
            return line("f", "f-1", "passed") + line("f", "f-2", "failure 'Result was: 1'") +
                   line("f", "f-3", "failure 'Test generated error; Return code was: 1'");
        if (target == skip)
            return line("s", "s-1", "skipped 'nosuchFeature'") + line("s", "s-2", "passed") +
                   line("s", "s-3", "skipped 'knownBug'");
        return line("ok", "ok-1", "passed") + "case '" + target + "' 'e.test' 'test/" + target +
               "/e.test' error 'Test file error: cannot load the package'\n";
    };

    // The quiet run prints a summary line per target and ends at the error.
    RunResult r = tavel({"test", "--junit", "report.xml", "--junit-flavor", "gitlab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "Test file error: cannot load the package\nIn \"test/" + err +
                                     "/e.test\" of the target \"" + err + "\".\n"))
        << r.out;
    std::map<std::string, std::string> printed;
    for (const auto& line : split(r.out, '\n')) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) printed[trim(line.substr(0, line.find(':')))] = TcltestCounts(line.substr(tab));
    }
    ASSERT_EQ(printed.size(), 3u) << r.out;
    printed[err] = "1 1 0 0";  // printed by the verbose run below

    RunResult d = dump("report.xml", "gitlab");
    ASSERT_EQ(d.status, 0) << d.err;
    std::string expected = "suites 10 2 1 2\n";
    for (const auto& target : ListedTargets(demo() + "/test")) {
        std::map<std::string, std::string> suite{
            {pass, "2 0 0 0"}, {fail, "3 2 0 0"}, {skip, "3 0 0 2"}, {err, "2 0 1 0"}};
        expected += "suite '" + target + "' " + suite[target] + " tcltest " + printed[target] + "\n" + cases(target);
    }
    EXPECT_EQ(CaseLines(d.out), expected);
    // The failures carry tcltest's own report, the error the shell's trace.
    EXPECT_TRUE(Contains(d.out, "---- Result was:\\n1\\n---- Result should have been (exact matching):\\n2\\n"))
        << d.out;
    EXPECT_TRUE(Contains(d.out, "---- Test generated error; Return code was: 1\\n")) << d.out;
    EXPECT_TRUE(Contains(d.out, "text 'Test file error: cannot load the package\\n    while executing\\n")) << d.out;

    // The verbose run goes on after the test file error and prints every
    // target's summary line, in listing order.
    r = tavel({"-verbose", "test", "--junit=report.xml"});
    EXPECT_EQ(r.status, 1);
    StringList verbose_counts;
    for (const auto& line : split(r.out, '\n'))
        if (starts_with(line, "all_tests.test:\t")) verbose_counts.push_back(TcltestCounts(line.substr(15)));
    d = dump();
    ASSERT_EQ(d.status, 0) << d.err;
    StringList reported;
    for (const auto& line : split(d.out, '\n')) {
        if (!starts_with(line, "suite ")) continue;
        StringList words = split(line, ' ');
        reported.push_back(join({words.end() - 4, words.end()}, " "));
    }
    EXPECT_EQ(reported, verbose_counts) << r.out;
    EXPECT_EQ(CaseLines(d.out), WithoutFiles(expected));
}

// Every mode prints exactly what it prints without a report, and each writes
// one: side by side, one at a time, in real time, for one target and for one
// module with tcltest options, by the option or by TAVEL_TEST_REPORT.
TEST_F(TestReportTest, TheConsoleOutputIsTheSameWithAndWithoutTheReport) {
    auto role = make_four_targets();
    std::filesystem::remove_all(demo() + "/test/" + role["erroring"]);
    const std::string& fail = role["failing"];
    const StringList modes[] = {
        {"test"},
        {"-verbose", "test"},
        {"test", fail},
        {"test", fail, "f", "-verbose", "bps"},
        {"test", fail, "-match", "f-2"},
    };
    for (const auto& args : modes) {
        for (const char* jobs : {"TAVEL_TEST_JOBS=1", "TAVEL_TEST_JOBS=3"}) {
            SCOPED_TRACE(join(args, " ") + ", " + jobs);
            StringList plain{"env", jobs, TAVEL_BINARY};
            plain.insert(plain.end(), args.begin(), args.end());
            StringList by_option = plain, by_environment = plain;
            by_option.insert(by_option.end(), {"--junit", "option.xml"});
            by_environment.insert(by_environment.begin() + 1, "TAVEL_TEST_REPORT=environment.xml");
            std::filesystem::remove(demo() + "/option.xml");
            std::filesystem::remove(demo() + "/environment.xml");
            RunResult want = run(plain);
            EXPECT_EQ(want.status, 1);
            for (const auto& argv : {by_option, by_environment}) {
                RunResult got = run(argv);
                EXPECT_EQ(got.status, want.status);
                EXPECT_EQ(Timeless(got.out), Timeless(want.out));
                EXPECT_EQ(got.err, want.err);
            }
            for (const char* report : {"option.xml", "environment.xml"}) {
                RunResult d = dump(report);
                EXPECT_EQ(d.status, 0) << report << ": " << d.err;
                EXPECT_TRUE(Contains(d.out, "case '" + fail + ".f' 'f-2' failure")) << d.out;
            }
        }
    }
}

// Test names, results and output may hold anything: markup, quotes, control
// characters, bytes that are no UTF-8, a lone surrogate, U+FFFE.  The report
// stays well-formed XML, and what XML cannot carry comes back as Tcl escapes.
TEST_F(TestReportTest, WhatXmlCannotCarryIsWrittenAsTclEscapes) {
    make_demo();
    write("test/app_demo/app_demo.test", k_head + R"tcl(test "a<b>&c\"'" {markup} -body {set x 1} -result 1
test "ctl\x01\x1b" {control characters} -body {set x "got\x02\x7f]]>"} -result want
test "bmp\u00e9\u20ac\u4e2d" {outside ASCII} -body {set x 1} -result 1
test "odd\ud800\ufffe" {a lone surrogate} -body {set x 1} -result 1
puts "raw output: \x03"
fconfigure stdout -translation binary
puts "bytes: \xff\xfe\xc3"
cleanupTests
)tcl");
    // Run on its own, the suite's output reaches tavel as the suite wrote it.
    RunResult r = tavel({"test", "app_demo", "app_demo", "--junit", "report.xml"});
    EXPECT_EQ(r.status, 1);
    // The standard parser reads it too: no character that XML forbids, even as a reference.
    RunResult parsed = run({k_python, "-c",
                            "import sys, xml.etree.ElementTree as ET\n"
                            "root = ET.parse(sys.argv[1]).getroot()\n"
                            "print(repr(root.find('testsuite/system-out').text.split('raw output: ')[1]))\n",
                            "report.xml"});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out,
              "'\\\\x03\\nbytes: "
              "\\\\xFF\\\\xFE\\\\xC3\\napp_demo.test:\\tTotal\\t4\\tPassed\\t3\\tSkipped\\t0\\tFailed\\t1\\n'\n");
    RunResult d = dump();
    ASSERT_EQ(d.status, 0) << d.err;
    // Tcl 9's tcltest writes a result's unprintable characters as escapes
    // itself (DEL too), 8.6's writes them as they are: the report keeps what
    // tcltest wrote and escapes only what XML cannot carry.
    write("asciify.tcl", "package require tcltest\nputs [llength [info procs ::tcltest::Asciify]]\n");
    RunResult asciify = run({test_tclsh(), "asciify.tcl"});
    ASSERT_EQ(asciify.status, 0) << asciify.err;
    const std::string del = trim(asciify.out) == "1" ? "\\\\x7F" : "\\x7f";
    EXPECT_EQ(CaseLines(d.out),
              "suites 4 1 0 0\nsuite 'app_demo' 4 1 0 0 tcltest 4 3 0 1\n"
              "case 'app_demo.app_demo' 'a<b>&c\"\\'' passed\n"
              "case 'app_demo.app_demo' 'ctl\\\\x01\\\\x1B' failure "
              "'Result was: got\\\\x02" +
                  del +
                  "]]>'\n"
                  "case 'app_demo.app_demo' 'bmpé€中' passed\n"
                  "case 'app_demo.app_demo' 'odd\\\\xED\\\\xA0\\\\x80\\\\uFFFE' passed\n");
    EXPECT_TRUE(Contains(d.out, "---- Result was:\\ngot\\\\x02" + del + "]]>\\n")) << d.out;
}

// A target whose suite cannot run is an error on that target.  The report
// holds every suite that ran, those that were running beside it too, and each
// suite that did not run is an error that says why.
TEST_F(TestReportTest, ATargetThatCannotRunIsAnErrorAndSoIsEachThatDidNotRun) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    for (const char* name : {"one", "two", "three"}) make_directories(demo() + "/test/" + name);
    StringList listed = ListedTargets(demo() + "/test");
    const std::string &first = listed[0], &bad = listed[1], &last = listed[2];
    for (const auto& t : {first, last}) {
        write("test/" + t + "/all_tests.test", k_all_tests);
        write("test/" + t + "/" + t + ".test",
              k_head + "test " + t + "-1 {} -body {set x 1} -result 1\ncleanupTests\n");
    }
    write("test/" + bad + "/all_tests.test", "exit 3\n");
    auto ran = [&](const std::string& t) {
        return "suite '" + t + "' 1 0 0 0 tcltest 1 1 0 0\ncase '" + t + "." + t + "' '" + t + "-1' passed\n";
    };
    const std::string failed = "suite '" + bad + "' 1 0 1 0 tcltest 0 0 0 0\ncase '" + bad +
                               "' 'all_tests.test' error 'child process exited abnormally'\n";
    const std::string not_run = "suite '" + last + "' 1 0 1 0 tcltest 0 0 0 0\ncase '" + last +
                                "' 'all_tests.test' error 'Not run: the run ended at the failure of the target \"" +
                                bad + "\".'\n";
    struct Case {
        StringList argv;
        std::string cases;
    };
    // One at a time and in real time the last target never starts; side by
    // side it runs to its end, and its results are kept, not printed.
    const Case cases[] = {
        {{"env", "TAVEL_TEST_JOBS=1", TAVEL_BINARY, "test", "--junit", "report.xml"},
         "suites 3 0 2 0\n" + ran(first) + failed + not_run},
        {{"env", "TAVEL_TEST_JOBS=3", TAVEL_BINARY, "test", "--junit", "report.xml"},
         "suites 3 0 1 0\n" + ran(first) + failed + ran(last)},
        {{TAVEL_BINARY, "-verbose", "test", "--junit", "report.xml"},
         "suites 3 0 2 0\n" + ran(first) + failed + not_run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.argv, " "));
        std::filesystem::remove(demo() + "/report.xml");
        RunResult r = run(c.argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.out, "Error running tests")) << r.out;
        EXPECT_FALSE(Contains(r.out, last + ":")) << r.out;
        RunResult d = dump();
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(CaseLines(d.out), c.cases);
    }
    // The error of a suite that did not run tells what stopped the run.
    EXPECT_TRUE(Contains(dump().out, "text 'Error running tests: child process exited abnormally'\n")) << dump().out;
}

// The option and the variable: a name is required, its directory must exist,
// the last option wins over the variable, a relative name is the current
// directory's, and tcltest never sees the option.  A refused name costs no
// test run.
TEST_F(TestReportTest, TheReportSwitch) {
    make_demo();
    make_directories(demo() + "/lib/app_demo/sub");
    struct Case {
        StringList args;
        std::string out;
        int status = 1;  // 2: a mistake in the command line
    };
    const Case refused[] = {
        {{"test", "--junit"}, "The option --junit needs a file name.\n", 2},
        {{"test", "app_demo", "--junit="}, "The option --junit needs a file name.\n", 2},
        {{"test", "--junit", "no/such/report.xml"},
         "Cannot write the test report \"no/such/report.xml\": there is no directory \"" + demo() + "/no/such\".\n"},
        {{"test", "app_demo", "app_demo", "--junit", "lib"},
         "Cannot write the test report \"lib\": it is a directory.\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    RunResult r = run({"env", "TAVEL_TEST_REPORT=" + demo() + "/nowhere/r.xml", TAVEL_BINARY, "test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot write the test report \"" + demo() + "/nowhere/r.xml\": there is no directory \"" +
                         demo() + "/nowhere\".\n");

    // Between tcltest's options, before the target, given twice, beside the variable.
    cd(demo() + "/lib/app_demo/sub");
    r = run({"env", "TAVEL_TEST_REPORT=env.xml", TAVEL_BINARY, "test", "--junit", "first.xml", "app_demo", "-match",
             "--junit=../last.xml", "nosuch"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "all_tests.test:\tTotal\t1\tPassed\t0\tSkipped\t1\tFailed\t0\n")) << r.out;
    for (const char* absent : {"env.xml", "first.xml"}) EXPECT_FALSE(file_exists(absent)) << absent;
    RunResult d = dump("../last.xml");
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(Contains(d.out, "'dummy-1.1' skipped 'userSpecifiedNonMatch'\n")) << d.out;

    // The variable alone, taken from where tavel runs; an empty one writes nothing.
    r = run({"env", "TAVEL_TEST_REPORT=env.xml", TAVEL_BINARY, "test", "app_demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dump("env.xml").status, 0);
    std::filesystem::remove("env.xml");
    r = run({"env", "TAVEL_TEST_REPORT=", TAVEL_BINARY, "test", "app_demo", "app_demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(demo() + "/lib/app_demo/sub"));
}

// The release build's test step writes the report that TAVEL_TEST_REPORT names.
TEST_F(TestReportTest, TheReleaseBuildWritesTheReportOfItsTests) {
    make_demo();
    RunResult r = run({"env", "TAVEL_TEST_REPORT=build.xml", TAVEL_BINARY, "build", "all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "\nBuild failed due to test failures.\n")) << r.out;
    RunResult d = dump("build.xml");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(CaseLines(d.out),
              "suites 1 1 0 0\nsuite 'app_demo' 1 1 0 0 tcltest 1 0 0 1\n"
              "case 'app_demo.app_demo' 'dummy-1.1' failure "
              "'Result was: false'\n");
}

// Suites shaped like tcllib's and like Tcl's own (a shared helper file, old and
// new test forms, loops, constraints, expected errors, -output, temporary
// files, tests in namespaces and inside tests, tcltest::Skip, a run-all that
// sources its files into one shell): the report reads back, every suite's
// cases agree with its counts, and those are the summary lines'.
TEST_F(TestReportTest, SuitesShapedLikeTcllibsReadBack) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test");
    const std::string fixture = source_path("tests/cli/fixtures/tcllib-shaped");
    std::filesystem::copy(fixture + "/devtools", demo() + "/devtools", std::filesystem::copy_options::recursive);
    std::filesystem::copy(fixture + "/test", demo() + "/test", std::filesystem::copy_options::recursive);

    RunResult r = tavel({"test", "--junit", "report.xml"});
    EXPECT_EQ(r.status, 1);
    std::string printed;
    for (const auto& line : split(r.out, '\n')) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            printed += "suite '" + trim(line.substr(0, line.find(':'))) + "' tcltest " +
                       TcltestCounts(line.substr(tab)) + "\n";
    }
    RunResult d = dump();
    ASSERT_EQ(d.status, 0) << d.err;
    std::string reported;
    for (const auto& line : split(d.out, '\n')) {
        EXPECT_FALSE(starts_with(line, "inconsistent")) << line;
        if (!starts_with(line, "suite ")) continue;
        StringList words = split(line, ' ');
        reported += words[0] + " " + words[1] + " tcltest " + join({words.end() - 4, words.end()}, " ") + "\n";
    }
    EXPECT_EQ(reported, printed);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << r.out;
    for (const char* line : {
             "case 'strutil.strutil' 'strutil-2.4' passed\n",
             "case 'strutil.strutil' 'strutil-3.3' skipped 'knownBug'\n",
             "case 'strutil.strutil' 'strutil-4.2' failure 'Result was: lct'\n",
             "case 'strutil.strutil' 'strutil-5.1' skipped 'win'\n",
             "case 'corelike.lists' 'lists-1.4' skipped 'neverTrue'\n",
             "case 'corelike.lists' 'lists-2.2' failure "
             "'Test generated error; Return code was: 1'\n",
             "case 'corelike.nested' 'nested-1.2' passed\n",
             "case 'corelike.nested' 'nested-1.3' skipped 'not on this machine'\n",
         }) {
        EXPECT_TRUE(Contains(d.out, line)) << line << d.out;
    }
    EXPECT_FALSE(Contains(d.out, "nested-1.2.1")) << "tcltest does not count a test inside a test";
}

namespace {

// A test file of tests that pass, fail (one of them with output, one after
// it made puts write nothing, which hides tcltest's own report), skip and
// raise, and a test file that fails while it is sourced.
const std::string k_mixed = k_head + R"tcl(test m-1 {} -body {set x 1} -result 1
test m-2 {} -body {puts "some output"; set x 1} -result 2
test m-3 {} -constraints nosuch -body {set x 1} -result 1
test m-4 {} -body {error boom} -result 1
test m-5 {} -body {rename puts realputs; proc puts args {}; set x 1} -result 2
rename puts {}
rename realputs puts
cleanupTests
)tcl";

// A test file whose second test ends its shell with `how`.
std::string EndsEarly(const std::string& prefix, const std::string& how) {
    return k_head + "test " + prefix + "-1 {} -body {set x 1} -result 1\n" + "test " + prefix +
           "-2 {} -body {puts \"on my way\"; " + how + "} -result 1\n" + "test " + prefix +
           "-3 {} -body {set x 1} -result 1\ncleanupTests\n";
}

}  // namespace

// Tests that end their test file early (exit 0 and exit 3, killed, hung past
// the timeout) are errors of those tests, beside those that pass, fail, skip
// and raise: the report holds them all, valid by the schema's rules and read
// with the same counts everywhere, and the run fails.
TEST_F(TestReportTest, TestsThatEndTheirFileEarlyAreErrorsThatNameThem) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) make_directories(demo() + "/test/" + name);
    // The hung target ends the run (its shell is killed), so it comes last.
    StringList listed = ListedTargets(demo() + "/test");
    const std::string &mixed = listed[0], &exits = listed[1], &killed = listed[2], &hung = listed[3];
    for (const auto& target : listed) write("test/" + target + "/all_tests.test", k_all_tests);
    write("test/" + mixed + "/m.test", k_mixed);
    write("test/" + mixed + "/e.test", k_head + "error \"cannot load\"\n");
    write("test/" + exits + "/exit0.test", EndsEarly("c", "exit 0"));
    write("test/" + exits + "/exit3.test", EndsEarly("d", "exit 3"));
    write("test/" + killed + "/k.test", EndsEarly("k", "exec kill -KILL [pid]"));
    write("test/" + hung + "/h.test", EndsEarly("h", "after 600000"));

    RunResult r = tavel({"-verbose", "test", "--junit", "report.xml", "--timeout", "5"});
    EXPECT_EQ(r.status, 1);
    auto ended = [](const std::string& target, const std::string& file, const std::string& test,
                    const std::string& how) {
        return pad(target + ":", 15) + file + " ended while test " + test + " was running (" + how + ")";
    };
    for (const auto& line : {ended(exits, "exit0.test", "c-2", "exit 0"), ended(exits, "exit3.test", "d-2", "exit 3"),
                             ended(killed, "k.test", "k-2", "child killed: kill signal")})
        EXPECT_TRUE(Contains(r.out, "\n" + line + "\n")) << line << "\n" << r.out;
    EXPECT_TRUE(ends_with(r.out, "Error running tests: timed out after 5 seconds\n" +
                                     ended(hung, "h.test", "h-2", "timed out after 5 seconds") + "\n"))
        << r.out;

    RunResult d = dump();
    ASSERT_EQ(d.status, 0) << d.err;
    auto error = [](const std::string& file, const std::string& test, const std::string& how) {
        return "error '" + file + " ended while test " + test + " was running (" + how + ")'";
    };
    EXPECT_EQ(CaseLines(d.out),
              "suites 14 3 5 1\n"
              "suite '" +
                  mixed +
                  "' 6 3 1 1 tcltest 5 1 1 3\n"
                  "case '" +
                  mixed +
                  ".m' 'm-1' passed\n"
                  "case '" +
                  mixed +
                  ".m' 'm-2' failure 'Result was: 1'\n"
                  "case '" +
                  mixed +
                  ".m' 'm-3' skipped 'nosuch'\n"
                  "case '" +
                  mixed +
                  ".m' 'm-4' failure 'Test generated error; Return code was: 1'\n"
                  "case '" +
                  mixed +
                  ".m' 'm-5' failure 'Test failed; tcltest printed no report of it'\n"
                  "case '" +
                  mixed +
                  "' 'e.test' error 'Test file error: cannot load'\n"
                  "suite '" +
                  exits +
                  "' 4 0 2 0 tcltest 2 2 0 0\n"
                  "case '" +
                  exits +
                  ".exit0' 'c-1' passed\n"
                  "case '" +
                  exits + ".exit0' 'c-2' " + error("exit0.test", "c-2", "exit 0") +
                  "\n"
                  "case '" +
                  exits +
                  ".exit3' 'd-1' passed\n"
                  "case '" +
                  exits + ".exit3' 'd-2' " + error("exit3.test", "d-2", "exit 3") +
                  "\n"
                  "suite '" +
                  killed +
                  "' 2 0 1 0 tcltest 1 1 0 0\n"
                  "case '" +
                  killed +
                  ".k' 'k-1' passed\n"
                  "case '" +
                  killed + ".k' 'k-2' " + error("k.test", "k-2", "child killed: kill signal") +
                  "\n"
                  "suite '" +
                  hung +
                  "' 2 0 1 0 tcltest 1 1 0 0\n"
                  "case '" +
                  hung +
                  ".h' 'h-1' passed\n"
                  "case '" +
                  hung + ".h' 'h-2' " + error("h.test", "h-2", "timed out after 5 seconds") + "\n");
    // Each failed or erroring test carries what it wrote; the exit 3 carries
    // the test file error that tcltest printed of it too.
    EXPECT_TRUE(Contains(d.out, "case '" + mixed + ".m' 'm-2' failure 'Result was: 1'\ntext '==== m-2  FAILED\\n"))
        << d.out;
    EXPECT_TRUE(Contains(d.out, "==== m-2 FAILED'\noutput 'some output\\n\\n\\n==== m-2  FAILED\\n")) << d.out;
    EXPECT_TRUE(Contains(d.out,
                         "(exit 0)'\ntext 'exit0.test ended while test c-2 was running (exit 0)'\n"
                         "output 'on my way\\n'\n"))
        << d.out;
    EXPECT_TRUE(
        Contains(d.out, "(exit 3)\\nTest file error: child process exited abnormally'\noutput 'on my way\\n'\n"))
        << d.out;
    EXPECT_TRUE(Contains(d.out, "(timed out after 5 seconds)'\noutput 'on my way\\n'\n")) << d.out;
}

// `--junit` writes over an earlier report, an empty file, or a new one; any
// other file it leaves as it was, says so once, and runs no test.
TEST_F(TestReportTest, TheReportIsWrittenOnlyOverAnEarlierReport) {
    make_demo();
    const std::string project = read(demo() + "/project.tavel");
    write("page.xml", "<html><body>not a report</body></html>\n");
    write("broken.xml", "<testsuites><testsuite");
    for (const char* name : {"project.tavel", "page.xml", "broken.xml"}) {
        SCOPED_TRACE(name);
        std::string before = read(demo() + "/" + name);
        RunResult r = tavel({"test", "--junit", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("Cannot write the test report \"") + name +
                             "\": it holds something other than a JUnit report.\n");
        EXPECT_EQ(read(demo() + "/" + name), before);
    }
    EXPECT_EQ(read(demo() + "/project.tavel"), project);

    write("empty.xml", "");
    for (int round = 0; round < 2; ++round) {
        RunResult r = tavel({"test", "app_demo", "--junit", "empty.xml"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(read(demo() + "/empty.xml"), "<testsuites name=\"demo\"")) << round;
    }
}

// What tavel's own options refuse: a missing value, a flavor it does not know,
// a timeout that is no number of seconds: mistakes in the command line (exit
// status 2) or in the environment (1).  Nothing runs.
TEST_F(TestReportTest, TheFlavorAndTimeoutSwitches) {
    make_demo();
    struct Case {
        StringList env;
        StringList args;
        std::string out;
        int status = 2;
    };
    const Case refused[] = {
        {{}, {"test", "--junit-flavor"}, "The option --junit-flavor needs a value.\n"},
        {{}, {"test", "--timeout="}, "The option --timeout needs a value.\n"},
        {{},
         {"test", "--junit", "r.xml", "--junit-flavor", "jenkins"},
         "Unknown JUnit report flavor: \"jenkins\"; use xunit or gitlab.\n"},
        {{"TAVEL_JUNIT_FLAVOR=GitLab"},
         {"test", "app_demo"},
         "Unknown JUnit report flavor: \"GitLab\"; use xunit or gitlab.\n",
         1},
        {{}, {"test", "app_demo", "--timeout", "5s"}, "The option --timeout takes a number of seconds, not \"5s\".\n"},
        {{}, {"test", "--timeout=-1"}, "The option --timeout takes a number of seconds, not \"-1\".\n"},
        {{"TAVEL_TEST_TIMEOUT=1."}, {"test"}, "TAVEL_TEST_TIMEOUT is not a number of seconds: \"1.\"\n", 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(join(c.args, " "));
        StringList argv{"env"};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.push_back(TAVEL_BINARY);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(file_exists(demo() + "/r.xml"));
    }
    // The variables alone; an option wins over its variable, and 0 is no limit.
    RunResult r = run({"env", "TAVEL_JUNIT_FLAVOR=gitlab", "TAVEL_TEST_TIMEOUT=0", TAVEL_BINARY, "test", "--junit",
                       "gitlab.xml", "--timeout", "600"});
    EXPECT_EQ(r.status, 1);
    RunResult d = dump("gitlab.xml", "gitlab");
    EXPECT_TRUE(Contains(d.out, "case 'app_demo.app_demo' 'dummy-1.1' 'test/app_demo/app_demo.test' failure")) << d.out;
    r = run({"env", "TAVEL_JUNIT_FLAVOR=gitlab", "TAVEL_TEST_TIMEOUT=0.5x", TAVEL_BINARY, "test", "--junit",
             "xunit.xml", "--junit-flavor=xunit", "--timeout=0"});
    EXPECT_EQ(r.status, 1) << r.out;
    d = dump("xunit.xml");
    EXPECT_TRUE(Contains(d.out, "case 'app_demo.app_demo' 'dummy-1.1' failure")) << d.out;
}

// The schema check and GitLab's rule find the faults they are there for.
TEST_F(TestReportTest, TheReportCheckFindsWhatReadersRefuse) {
    cd(root());
    const std::string good = R"(<testsuites name="p" tests="2" failures="1" errors="0" time="0.5">
<testsuite name="t" tests="2" failures="1" errors="0" skipped="0" time="1,234.5" timestamp="x" hostname="h">
<testcase name="a" classname="t.a" time="0.1"/>
<testcase name="b" classname="t.b"><failure message="m" type="tcltest">m</failure><system-out>o</system-out></testcase>
<system-out>all</system-out></testsuite></testsuites>)";
    struct Case {
        std::string from, to;  // a change to the good report
        std::string fault;     // the first line of the check, "" when valid
    };
    const Case cases[] = {
        {"", "", ""},
        {"name=\"a\"", "name=\"a\" file=\"test/t/a.test\"",
         "invalid testsuites/testsuite[0]/testcase[0]: attribute file is not allowed"},
        {"name=\"p\"", "name=\"p\" skipped=\"0\"", "invalid testsuites: attribute skipped is not allowed"},
        {"tests=\"2\" failures=\"1\" errors=\"0\" skipped", "failures=\"1\" errors=\"0\" skipped",
         "invalid testsuites/testsuite[0]: attribute tests is missing"},
        {"time=\"0.5\"", "time=\"0.5s\"", "invalid testsuites: time='0.5s' is no time"},
        {"tests=\"2\" failures=\"1\" errors=\"0\" time", "tests=\"two\" failures=\"1\" errors=\"0\" time",
         "invalid testsuites: tests='two' is no count"},
        {"<system-out>o", "<stdout>o</stdout><system-out>o",
         "invalid testsuites/testsuite[0]/testcase[1]/stdout[1]: not allowed in <testcase>"},
        {"type=\"tcltest\">m<", "type=\"tcltest\"><",
         "invalid testcase 'b': GitLab shows the attributes of <failure>, no text"},
        {"<testcase name=\"a\"", "text<testcase name=\"a\"", "invalid testsuites/testsuite[0]: holds text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string doc = good;
        if (!c.from.empty()) doc.replace(doc.find(c.from), c.from.size(), c.to);
        write("check.xml", doc);
        RunResult r = run({k_python, source_path("tests/tools/junit_check.py"), "check.xml"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(split(r.out, '\n')[0], c.fault.empty() ? "testcases 2" : c.fault);
        EXPECT_EQ(ReadersAgree(r.out), c.fault.empty()) << r.out;
    }
    // A flavor's own attributes pass in that flavor only.
    write("check.xml", std::string(good).replace(good.find("name=\"a\""), 8, "name=\"a\" file=\"f\""));
    RunResult r = run({k_python, source_path("tests/tools/junit_check.py"), "--flavor", "gitlab", "check.xml"});
    EXPECT_TRUE(ReadersAgree(r.out)) << r.out;
    // Counts that disagree with the cases: junitparser reads the attribute.
    write("check.xml", std::string(good).replace(good.find("tests=\"2\""), 9, "tests=\"1\""));
    r = run({k_python, source_path("tests/tools/junit_check.py"), "check.xml"});
    EXPECT_FALSE(ReadersAgree(r.out)) << r.out;
}

// A test that prints a flood of output keeps its last MiB in its case, after a
// line that says how much came before.
TEST_F(TestReportTest, AFloodOfOutputKeepsItsEnd) {
    make_demo();
    write("test/app_demo/app_demo.test", k_head + R"tcl(test flood-1 {} -body {
    for {set i 0} {$i < 3000} {incr i} {puts "line $i [string repeat x 1000]"}
    set x 1
} -result 2
cleanupTests
)tcl");
    RunResult r = tavel({"test", "app_demo", "app_demo", "--junit", "report.xml"});
    EXPECT_EQ(r.status, 1);
    RunResult d = run({k_python, "-c",
                       "import sys, re, xml.etree.ElementTree as ET\n"
                       "out = ET.parse(sys.argv[1]).getroot().find('testsuite/testcase/system-out').text\n"
                       "head, rest = out.split('\\n', 1)\n"
                       "print(re.sub('[0-9]+', 'N', head), len(rest) == 1 << 20, rest.endswith('---- Result was:\\n1\\n"
                       "---- Result should have been (exact matching):\\n2\\n==== flood-1 FAILED\\n\\n'))\n",
                       "report.xml"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, "[N bytes of output before this are left out] True True\n");
    EXPECT_EQ(dump().status, 0);
}

// Test files that fail while they are sourced are each an error of their own
// file, whether their messages are the same or not: the report holds every
// file once, each with its own error trace.
TEST_F(TestReportTest, EachTestFileErrorIsItsOwnFileEvenWhenTheMessagesAreAlike) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    for (const char* name : {"alpha", "beta", "gamma"}) make_directories(demo() + "/test/" + name);
    StringList listed = ListedTargets(demo() + "/test");
    const std::string &same = listed[0], &wrong_args = listed[1], &distinct = listed[2];
    const std::string bad_test = k_head + "test x-1 pass {} -body {set x 1} -result 1\n";
    std::map<std::string, std::map<std::string, std::string>> files{
        {same, {{"aa", "error \"same\""}, {"bb", "error \"same\""}, {"cc", "error \"same\""}}},
        {wrong_args, {{"aa", ""}, {"bb", ""}}},
        {distinct, {{"aa", "error \"first\""}, {"bb", "error \"second\""}, {"cc", "error \"third\""}}},
    };
    for (const auto& [target, tests] : files) {
        write("test/" + target + "/all_tests.test", k_all_tests);
        for (const auto& [file, body] : tests)
            write("test/" + target + "/" + file + ".test", body.empty() ? bad_test : k_head + body + "\n");
    }

    RunResult r = tavel({"-verbose", "test", "--junit", "report.xml"});
    EXPECT_EQ(r.status, 1) << r.out;
    RunResult d = dump();
    ASSERT_EQ(d.status, 0) << d.err;
    auto error = [](const std::string& target, const std::string& file, const std::string& message) {
        return "case '" + target + "' '" + file + ".test' error 'Test file error: " + message + "'\n";
    };
    // Tcl 8.6 and Tcl 9 word the usage of test differently.
    const std::string wrong = "wrong # args: should be \"test name ...\"";
    std::string cases;
    for (const auto& line : split(Without(CaseLines(d.out), {"suites "}), '\n')) {
        size_t usage = line.find("should be \"test name ");
        cases += (usage == std::string::npos ? line : line.substr(0, usage) + "should be \"test name ...\"'") + "\n";
    }
    cases.pop_back();
    EXPECT_EQ(cases, "suite '" + same + "' 3 0 3 0 tcltest 0 0 0 0\n" + error(same, "aa", "same") +
                         error(same, "bb", "same") + error(same, "cc", "same") + "suite '" + wrong_args +
                         "' 2 0 2 0 tcltest 0 0 0 0\n" + error(wrong_args, "aa", wrong) +
                         error(wrong_args, "bb", wrong) + "suite '" + distinct + "' 3 0 3 0 tcltest 0 0 0 0\n" +
                         error(distinct, "aa", "first") + error(distinct, "bb", "second") +
                         error(distinct, "cc", "third"));
    // Each error's trace is that of its own file.
    for (const auto& [target, tests] : files) {
        StringList lines = split(d.out, '\n');
        for (const auto& [file, body] : tests) {
            const std::string head = error(target, file, "");
            auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return starts_with(line, head.substr(0, head.find(" error ")) + " error ");
            });
            ASSERT_NE(at, lines.end()) << head << d.out;
            ASSERT_NE(at + 1, lines.end());
            EXPECT_TRUE(Contains(at[1], "/" + target + "/" + file + ".test\" line ")) << at[1];
            for (const auto& [other, unused] : tests) {
                if (other != file) {
                    EXPECT_FALSE(Contains(at[1], "/" + other + ".test")) << at[1];
                }
            }
        }
    }
}

// In a suite that sources its test files into one shell, a helper that a test
// file sources and that fails is no test file of its own: the error is the
// file's, and the next file's error stays its own.
TEST_F(TestReportTest, AFailingHelperIsTheErrorOfTheFileThatSourcedIt) {
    make_demo();
    std::filesystem::remove_all(demo() + "/test/app_demo");
    make_directories(demo() + "/test/app_demo");
    write("test/app_demo/all_tests.test",
          k_head +
              "configure -testdir [file dirname [file normalize [info script]]] -notfile all_tests.test "
              "-singleproc 1\nrunAllTests\n");
    write("test/app_demo/helper.tcl", "error \"same\"\n");
    const std::string sourcing = k_head + "::source [file join [file dirname [info script]] helper.tcl]\n";
    write("test/app_demo/aa.test", sourcing);
    write("test/app_demo/bb.test", sourcing);
    write("test/app_demo/cc.test", k_head + "test cc-1 {} -body {set x 1} -result 1\n");

    RunResult r = tavel({"-verbose", "test", "--junit", "report.xml"});
    EXPECT_EQ(r.status, 1) << r.out;
    RunResult d = dump();
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(Without(CaseLines(d.out), {"suites ", "suite "}),
              "case 'app_demo.cc' 'cc-1' passed\n"
              "case 'app_demo' 'aa.test' error 'Test file error: same'\n"
              "case 'app_demo' 'bb.test' error 'Test file error: same'\n");
}
