#include "app/running/tester.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/project/project.hpp"
#include "app/running/context.hpp"
#include "app/running/testreport.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/process.hpp"

namespace tester {

namespace {

const std::string k_error_prefix = "Test file error:";
// The test file of a whole target and the name its summary line carries.
const std::string k_all_tests = "all_tests";
const std::string k_all_tests_file = k_all_tests + ".test";
// Width of the "target:" column that replaces the file name in summary lines.
const size_t k_target_width = 15;

// A tcltest summary line, "<file>:" followed by the counts
// ("\tTotal\tn\tPassed\tn\tSkipped\tn\tFailed\tn"), which a run-all and a
// single test file both print at their end.
struct Summary {
    std::string file;    // the name before the colon
    std::string counts;  // everything after it
    std::string failed;  // the line's last word: the Failed count

    // The counts have tcltest's form (what a run in real time goes by).
    bool counted() const { return starts_with(counts, "\tTotal\t"); }
    bool failures() const { return failed.empty() || failed.find_first_not_of('0') != std::string::npos; }
};

std::string LastWord(const std::string& line) {
    const char* blanks = " \t\r\n\f\v";
    size_t end = line.find_last_not_of(blanks);
    if (end == std::string::npos) return {};
    size_t start = line.find_last_of(blanks, end);
    start = start == std::string::npos ? 0 : start + 1;
    return line.substr(start, end + 1 - start);
}

// The summary that `line` is, if it is one: a file name without blanks, a
// colon, and the counts.
std::optional<Summary> ParseSummary(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos) return std::nullopt;
    std::string file = line.substr(0, colon);
    if (file.find_first_of(" \t") != std::string::npos) return std::nullopt;
    return Summary{file, line.substr(colon + 1), LastWord(line)};
}

// Every child finds the project's packages and starts in its target directory,
// where the suites load the package under test by a relative path.
proc::Invocation SuiteRun(const std::string& target, const std::string& testfile, const StringList& options) {
    return context::tclsh_run({.script = testfile, .args = options, .dir = project::root({"test", target})});
}

std::string AllTestsFile(const std::string& target) { return project::root({"test", target, k_all_tests_file}); }

// A path below the project root as the user sees it there: "test/mylib/x.test".
std::string InTree(const std::string& path) {
    const std::string root = project::root() + "/";
    return starts_with(path, root) ? path.substr(root.size()) : path;
}

// Follows a suite's output to know which test file runs: tcltest's run-all
// prints the name of each file, alone on a line, before it runs it.  Until
// then it is the script that was started.
class RunningFile {
public:
    RunningFile(const std::string& target, const std::string& testfile)
        : dir_(project::root({"test", target})), file_(testfile) {}
    void see(const std::string& line) {
        if (line.empty() || line.find_first_of("/\\ \t") != std::string::npos || line == "." || line == "..") return;
        std::string path = dir_ + "/" + line;
        if (is_regular_file(path)) file_ = path;
    }
    // The line that follows a test file error: where it happened.
    std::string where(const std::string& target) const {
        return "In \"" + InTree(file_) + "\" of the target \"" + target + "\".";
    }

private:
    std::string dir_;
    std::string file_;
};

// What one run of the suites shares: the watch on the shells, the report if
// any, and the time each shell may take.
struct Run {
    testreport::Recorder& recorder;
    testreport::Report* report;
    double timeout;

    // The invocation of one suite, watched.
    void watch(proc::Invocation& invocation, const std::string& target) {
        recorder.instrument(invocation, target);
        invocation.time_limit = timeout;
    }
    // What the suite's shells noted, taken into the report.
    testreport::Suite collect(const std::string& target, const std::string& testfile, const proc::Result& r,
                              const std::string& output) {
        testreport::Suite suite = recorder.collect(target, testfile, r, output);
        if (report) report->add(suite);
        return suite;
    }
};

// The lines that name the tests that ended their test files early, each
// after a line end, in the manner of the summary lines.
std::string EndedEarly(const std::string& target, const testreport::Suite& suite) {
    std::string lines;
    for (const auto& message : suite.ended_early) lines += "\n" + pad(target + ":", k_target_width) + message;
    return lines;
}

// One pass-through run.  The output is watched on its way to the console so
// that a suite reporting failures is not taken for a passing one.
bool RunTestRealTime(const std::string& target, const std::string& testfile, const StringList& options, Run& run) {
    proc::Invocation invocation = SuiteRun(target, testfile, options);
    context::keep_run_effects(invocation);
    run.watch(invocation, target);
    bool reported_failure = false;
    std::string seen;
    RunningFile running(target, testfile);
    proc::Result r = proc::run_watched(invocation, [&](const std::string& line) {
        seen += line + "\n";
        running.see(line);
        if (starts_with(line, k_error_prefix)) {
            reported_failure = true;
            print(running.where(target));
        }
        auto summary = ParseSummary(line);
        if (summary && summary->counted() && summary->failures()) reported_failure = true;
    });
    testreport::Suite suite = run.collect(target, testfile, r, seen);
    std::string lost = EndedEarly(target, suite);
    if (!r.exited_ok()) fatal("Error running tests: " + proc::describe_failure(r) + lost);
    if (!lost.empty()) print(lost.substr(1));
    return !reported_failure && !suite.failed();
}

struct Filtered {
    bool status = true;
    std::string text;
};

// Keeps the run-all summary lines, each with the target in place of the file
// name; the status follows the last one.  A test file error ends the run,
// with the lines that name the tests that ended their files after it.
Filtered FilterOutput(const std::string& target, const std::string& output, const std::string& lost) {
    bool failures = false;
    StringList kept;
    RunningFile running(target, AllTestsFile(target));
    for (const auto& line : split(output, '\n')) {
        running.see(line);
        if (starts_with(line, k_error_prefix)) fatal(line + "\n" + running.where(target) + lost);
        auto summary = ParseSummary(line);
        if (!summary || summary->file != k_all_tests_file) continue;
        failures = summary->failures();
        kept.push_back(pad(target + ":", k_target_width) + summary->counts);
    }
    return {!failures, join(kept, "\n")};
}

// Judges and prints one captured run; false when its suite reported failures,
// or its shells noted a failed test or one that ended its file early.
bool RunTestStatus(bool verbose, const std::string& target, const proc::Result& r, const testreport::Suite& suite) {
    std::string lost = EndedEarly(target, suite);
    if (!r.exited_ok()) {
        print("");
        fatal("Error running tests for: " + target + "\n--> " + proc::failure_message(r) +
              "\n\nUse 'tavel -verbose test' or 'tavel test " + target + "'\nto see the details." + lost);
    }
    std::string output = r.out;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    Filtered f = FilterOutput(target, output, lost);
    print(verbose ? output : f.text);
    if (!lost.empty()) print(lost.substr(1));
    return f.status && !suite.failed();
}

// The targets from `first` on did not run, because the run ended at the
// failure of `failed`: each is an error of the report.
void NotRun(testreport::Report& report, const StringList& names, size_t first, const std::string& failed,
            const Error& e) {
    for (size_t i = first; i < names.size(); ++i)
        report.not_run(names[i], AllTestsFile(names[i]),
                       "Not run: the run ended at the failure of the target \"" + failed + "\".", e.message());
}

// How many captured suites run at once: TAVEL_TEST_JOBS when it is set, else
// one per processor.
size_t SuitesAtOnce() {
    std::string value = os::getenv("TAVEL_TEST_JOBS");
    if (value.empty()) return proc::processors();
    bool digits = value.find_first_not_of("0123456789") == std::string::npos;
    size_t n = 0;
    // Beyond a million it makes no difference: there are never that many suites.
    if (digits)
        for (char c : value) n = std::min<size_t>(n * 10 + static_cast<size_t>(c - '0'), 1000000);
    if (n == 0) fatal("TAVEL_TEST_JOBS is not a positive integer: \"" + value + "\"");
    return n;
}

// The suites run side by side, each in its own directory with its own
// environment; their results are judged and printed in listing order, as a
// run of one suite after another prints them.
StringList RunAllStatus(bool verbose, const StringList& options, Run& run) {
    size_t at_once = SuitesAtOnce();
    StringList names = targets();
    std::vector<proc::Invocation> runs;
    for (const auto& target : names) {
        proc::Invocation invocation = SuiteRun(target, AllTestsFile(target), options);
        invocation.out = proc::Output::Capture;
        invocation.err = proc::Errors::ToStdout;
        run.watch(invocation, target);
        runs.push_back(std::move(invocation));
    }
    StringList failed;
    size_t handed = 0;  // the suites whose results are in
    auto add = [&](size_t i, const proc::Result& r) {
        handed = i + 1;
        return run.collect(names[i], AllTestsFile(names[i]), r, r.out);
    };
    try {
        proc::run_ordered(
            runs, at_once,
            [&](size_t i, const proc::Result& r) {
                context::keep_run_effects(runs[i]);
                testreport::Suite suite = add(i, r);
                if (!RunTestStatus(verbose, names[i], r, suite)) failed.push_back(names[i]);
            },
            // Suites that were running when one failed: their results are reported, not printed.
            [&](size_t i, const proc::Result& r) { add(i, r); });
    } catch (const Error& e) {
        if (run.report && handed > 0) NotRun(*run.report, names, handed, names[handed - 1], e);
        throw;
    }
    return failed;
}

StringList RunAllRealTime(const StringList& options, Run& run) {
    StringList failed, names = targets();
    for (size_t i = 0; i < names.size(); ++i) {
        try {
            if (!RunTestRealTime(names[i], AllTestsFile(names[i]), options, run)) failed.push_back(names[i]);
        } catch (const Error& e) {
            if (run.report) NotRun(*run.report, names, i + 1, names[i], e);
            throw;
        }
    }
    return failed;
}

// Runs `body` with the shells watched and the report, if any, and writes the
// report however the run ends: a run that fails fatally has its report too.
template <typename Body>
auto WithRun(const Settings& settings, Body body) {
    testreport::Recorder recorder;
    if (settings.report.empty()) {
        Run run{recorder, nullptr, settings.timeout};
        return body(run);
    }
    testreport::Report report(settings.report, settings.flavor);
    Run run{recorder, &report, settings.timeout};
    try {
        auto result = body(run);
        report.write();
        return result;
    } catch (const Error&) {
        try {
            report.write();
        } catch (const Error& e) {
            // The run's own failure is the one to report; this one is said first.
            print(e.message());
        }
        throw;
    }
}

// Seconds as the user writes them: digits, with a fraction or without.
std::optional<double> Seconds(const std::string& text) {
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) || whole.size() > 9 ||
        (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

Mode mode(const std::string& name) {
    if (name == "realtime") return Mode::RealTime;
    if (name == "verbose") return Mode::Verbose;
    if (name == "quiet") return Mode::Quiet;
    fatal("Unknown test mode: \"" + name + "\"");
}

StringList targets() {
    StringList names;
    for (const auto& dir : project::globdirs({"test", "*"}))
        if (is_regular_file(dir + "/" + k_all_tests_file)) names.push_back(file_tail(dir));
    return names;
}

void pass_over_non_targets() {
    for (const auto& dir : project::globdirs({"test", "*"}))
        if (!is_regular_file(dir + "/" + k_all_tests_file))
            print("Passing over " + InTree(dir) + ": it holds no " + k_all_tests_file + ".");
}

Settings settings_for(const std::optional<std::string>& report, const std::optional<std::string>& flavor,
                      const std::optional<std::string>& timeout) {
    Settings settings{.report = testreport::path_for(report), .flavor = testreport::flavor_for(flavor)};
    std::string value = timeout ? *timeout : os::getenv("TAVEL_TEST_TIMEOUT");
    if (value.empty()) return settings;
    std::optional<double> seconds = Seconds(value);
    if (!seconds) {
        if (timeout) usage_error("The option --timeout takes a number of seconds, not \"" + value + "\".");
        fatal("TAVEL_TEST_TIMEOUT is not a number of seconds: \"" + value + "\"");
    }
    settings.timeout = *seconds;
    return settings;
}

StringList runall(Mode mode, const Settings& settings, const StringList& options) {
    context::require_tclsh("run the tests");
    pass_over_non_targets();
    return WithRun(settings, [&](Run& run) {
        switch (mode) {
            case Mode::RealTime: return RunAllRealTime(options, run);
            case Mode::Verbose: return RunAllStatus(true, options, run);
            case Mode::Quiet: return RunAllStatus(false, options, run);
        }
        return StringList{};
    });
}

bool runtest(const std::string& target, const std::string& module, const StringList& options,
             const Settings& settings) {
    std::string name = module.empty() ? k_all_tests : module;
    std::string testfile = project::root({"test", target, name + ".test"});
    if (!is_regular_file(testfile)) fatal("Cannot find '" + name + ".test'.");
    context::require_tclsh("run the tests");
    return WithRun(settings, [&](Run& run) { return RunTestRealTime(target, testfile, options, run); });
}

}  // namespace tester
