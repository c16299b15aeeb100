/*
 * Runs the project's tcltest suites in child Tcl shells and judges them by what they print as well
 * as by how they exit. Real-time runs pass the output through and watch each line, while quiet and
 * verbose runs capture it whole and filter it afterwards. Both prepare the child with PrepareRun,
 * which sets TCLLIBPATH and the working directory and does not put them back.
 */
#include "app/tester.hpp"

#include "app/env.hpp"
#include "app/project.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace tester {

namespace {

// Its 15 characters equal k_target_width, so putting a padded target name in its place keeps the
// columns that follow aligned.
const std::string k_summary_prefix = "all_tests.test:";
const std::string k_error_prefix = "Test file error:";
// Width of the "target:" column that replaces the file name in summary lines.
const size_t k_target_width = 15;

// Every child finds the project's packages and starts in its target directory,
// where the suites load the package under test by a relative path.
StringList PrepareRun(const std::string& target, const std::string& testfile, const StringList& options) {
    // Tcl reads TCLLIBPATH as a Tcl list, so merge is needed to keep a directory with blanks in
    // its name as one element.
    os::setenv("TCLLIBPATH", tcl::merge(project::libpath()));
    os::cd(project::root({"test", target}));
    StringList argv{env::pathto("tclsh"), testfile};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// The failed count of a tcltest summary line ("name:\tTotal\tn\tPassed\tn\t
// Skipped\tn\tFailed\tn"), which a run-all and a single test file both print;
// -1 for any other line.
long SummaryFailures(const std::string& line) {
    StringList f = split(line, '\t');
    // Splitting at tabs puts labels at the odd indexes and counts at the even ones: a line ending
    // in "Failed", tab, "2" has "2" in f[8] and gives 2.
    if (f.size() < 9 || f[0].size() < 2 || f[0].back() != ':') return -1;
    if (f[1] != "Total" || f[3] != "Passed" || f[5] != "Skipped" || f[7] != "Failed") return -1;
    const std::string& n = f[8];
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(n);
}

// One pass-through run.  The output is watched on its way to the console so
// that a suite reporting failures is not taken for a passing one.
bool RunTestRealTime(const std::string& target, const std::string& testfile, const StringList& options) {
    StringList argv = PrepareRun(target, testfile, options);
    bool reported_failure = false;
    proc::Result r = proc::run_watched(argv, [&](const std::string& line) {
        // Both -1 (no summary line) and 0 (no failures) leave the flag alone; once set, it stays
        // set for the rest of the run.
        if (starts_with(line, k_error_prefix) || SummaryFailures(line) > 0) reported_failure = true;
    });
    if (!r.exited_ok()) fatal("Error running tests: " + proc::describe_failure(r));
    return !reported_failure;
}

// Trailing blanks are passed over first: "Failed", tab, "12", blank gives "12". A line of blanks
// gives "".
std::string LastWord(const std::string& line) {
    const char* blanks = " \t\r\f\v";
    size_t end = line.find_last_not_of(blanks);
    if (end == std::string::npos) return {};
    size_t start = line.find_last_of(blanks, end);
    start = start == std::string::npos ? 0 : start + 1;
    return line.substr(start, end + 1 - start);
}

struct Filtered {
    bool status = true;
    std::string text;
};

Filtered FilterOutput(const std::string& target, const std::string& output) {
    std::string failures = "0";
    StringList kept;
    for (const auto& line : split(output, '\n')) {
        if (starts_with(line, k_error_prefix)) fatal(line);
        if (!starts_with(line, k_summary_prefix)) continue;
        failures = LastWord(line);
        kept.push_back(pad(target + ":", k_target_width) + line.substr(k_summary_prefix.size()));
    }
    // Only a word made up of zeros passes; "3", an empty word or one that is no number fails. With
    // several summary lines the last one decides.
    bool passed = !failures.empty() && failures.find_first_not_of('0') == std::string::npos;
    return {passed, join(kept, "\n")};
}

// The target is the name of the directory that holds the file: test/foo/all_tests.test belongs to
// foo.
bool RunTestStatus(bool verbose, const std::string& testfile) {
    std::string target = file_tail(file_dirname(testfile));
    StringList argv = PrepareRun(target, testfile, {});
    std::string output;
    try {
        output = proc::capture_merged(argv);
    } catch (const Error& e) {
        print("");
        fatal("Error running tests for: " + target + "\n--> " + e.message() +
              "\n\nUse 'tavel -verbose test' or 'tavel test " + target + "'\nto see the details.");
    }
    Filtered f = FilterOutput(target, output);
    print(verbose ? output : f.text);
    return f.status;
}

bool RunAllStatus(bool verbose, StringList* failed) {
    bool status = true;
    for (const auto& target : targets()) {
        bool ok = RunTestStatus(verbose, project::root({"test", target, "all_tests.test"}));
        if (!ok && failed) failed->push_back(target);
        // The target has already run by now, so a reported failure does not keep the later targets
        // from running.
        status = status && ok;
    }
    return status;
}

void RunAllRealTime(StringList* failed) {
    for (const auto& target : targets()) {
        bool ok = RunTestRealTime(target, project::root({"test", target, "all_tests.test"}), {});
        if (!ok && failed) failed->push_back(target);
    }
}

}  // namespace

StringList targets() {
    StringList names;
    for (const auto& dir : project::globdirs({"test", "*"})) names.push_back(file_tail(dir));
    return names;
}

// In realtime mode the result is true even when suites report failures; a caller learns of those
// through `failed`, which may be null.
bool runall(const std::string& mode, StringList* failed) {
    if (mode == "realtime") {
        RunAllRealTime(failed);
        return true;
    }
    if (mode == "verbose") return RunAllStatus(true, failed);
    if (mode == "quiet") return RunAllStatus(false, failed);
    fatal("Unknown test mode: \"" + mode + "\"");
}

// An empty module selects all_tests. The file is checked first, so that a mistyped module name
// ends with a clear message before any shell is started.
bool runtest(const std::string& target, const std::string& module, const StringList& options) {
    std::string name = module.empty() ? "all_tests" : module;
    std::string testfile = project::root({"test", target, name + ".test"});
    if (!is_regular_file(testfile)) fatal("Cannot find '" + name + ".test'.");
    return RunTestRealTime(target, testfile, options);
}

}  // namespace tester
