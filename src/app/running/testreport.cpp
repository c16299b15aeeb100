#include "app/running/testreport.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include "app/project/project.hpp"
#include "embedded/app.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/paths.hpp"
#include "support/tcl.hpp"

namespace testreport {

namespace {

const std::string k_error_prefix = "Test file error:";

// The report of the JUnit schema's rules of Jenkins' xUnit plugin, and the one
// with GitLab's attributes too.
const char* const k_flavors = "xunit or gitlab";

// The records of a results file, a Tcl list of lists.  A shell killed while
// it appended its records may have left the end unfinished: the longest
// beginning that ends a line and is a list counts.
std::vector<StringList> ReadRecords(const std::string& path) {
    std::vector<StringList> records;
    if (!is_regular_file(path)) return records;
    std::string data = readfile(path);
    StringList items;
    for (size_t end = data.size();;) {
        try {
            items = tcl::split(data.substr(0, end));
            break;
        } catch (const Error&) {
            if (end == 0) break;
            size_t newline = data.rfind('\n', end - 1);
            end = newline == std::string::npos ? 0 : newline;
        }
    }
    for (const auto& item : items) {
        try {
            records.push_back(tcl::split(item));
        } catch (const Error&) {
            // Not written by the hook.
        }
    }
    return records;
}

// The path below the project root, or the path itself outside it.
std::string InTree(const std::string& path) {
    static const std::string root = project::root() + "/";
    return starts_with(path, root) ? path.substr(root.size()) : path;
}

// The headline of tcltest's report of a failure: its first "---- " line
// ("Test generated error; Return code was: 1"), with the line after it when it
// introduces one ("Result was: 2").
std::string FailureMessage(const std::string& text) {
    StringList lines = split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!starts_with(lines[i], "---- ")) continue;
        std::string headline = lines[i].substr(5);
        if (ends_with(headline, ":") && i + 1 < lines.size()) headline += " " + lines[i + 1];
        return headline;
    }
    if (lines.empty() || trim(text).empty()) return "Test failed; tcltest printed no report of it";
    return lines.front();
}

std::string Seconds(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", seconds < 0 ? 0.0 : seconds);
    return buf;
}

std::string LocalTimestamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

std::string Hostname() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
    return buf;
}

std::string Hex(unsigned value, int digits) {
    static const char k_digits[] = "0123456789ABCDEF";
    std::string out;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += k_digits[(value >> shift) & 0xF];
    return out;
}

// The length of the valid UTF-8 sequence at `i` and its code point; 0 when
// the byte there starts none.
size_t Utf8Sequence(const std::string& s, size_t i, unsigned& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    size_t len;
    unsigned min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void Attr(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name).set_value(xml_text(value).c_str());
}

void Count(pugi::xml_node node, const char* name, long value) { node.append_attribute(name).set_value(value); }

}  // namespace

std::string xml_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                out += "\\x" + Hex(c, 2);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        unsigned cp = 0;
        size_t len = Utf8Sequence(text, i, cp);
        if (len == 0) {
            out += "\\x" + Hex(c, 2);
            ++i;
        } else {
            if (cp == 0xFFFE || cp == 0xFFFF) {
                out += "\\u" + Hex(cp, 4);
            } else {
                out.append(text, i, len);
            }
            i += len;
        }
    }
    return out;
}

Flavor flavor_for(const std::optional<std::string>& option) {
    std::string name = option ? *option : os::getenv("TAVEL_JUNIT_FLAVOR");
    if (name.empty() || name == "xunit") return Flavor::Xunit;
    if (name == "gitlab") return Flavor::Gitlab;
    std::string message = "Unknown JUnit report flavor: \"" + name + "\"; use " + k_flavors + ".";
    // A mistake in the command line, or in the environment.
    if (option) usage_error(message);
    fatal(message);
}

std::string path_for(const std::optional<std::string>& option) {
    std::string name = option ? *option : os::getenv("TAVEL_TEST_REPORT");
    if (name.empty()) return {};
    std::string path = os::normalize(name);
    std::string dir = file_dirname(path);
    const std::string refused = "Cannot write the test report \"" + name + "\": ";
    if (is_directory(path)) fatal(refused + "it is a directory.");
    if (!is_directory(dir)) fatal(refused + "there is no directory \"" + dir + "\".");
    if (!file_exists(path)) return path;
    if (!is_regular_file(path)) fatal(refused + "it is not a regular file.");
    // Only an earlier report is written over: a name that stands for another
    // file (the project file, a source) costs nothing.
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 && !ec) return path;
    pugi::xml_document earlier;
    pugi::xml_parse_result parsed = earlier.load_file(path.c_str());
    std::string root = earlier.document_element().name();
    if (!parsed || (root != "testsuites" && root != "testsuite"))
        fatal(refused + "it holds something other than a JUnit report.");
    return path;
}

bool Suite::failed() const {
    for (const auto& c : cases)
        if (c.outcome == Outcome::Failed || c.outcome == Outcome::Error) return true;
    return false;
}

struct Recorder::State {
    TempDir scratch{"tavel-tests"};
    std::string dir;
    std::string hook;
    std::map<std::string, std::string> results;  // by target
};

Recorder::Recorder() : state_(std::make_unique<State>()) {
    // The shells run in the target directories: every path they get is absolute.
    state_->dir = os::normalize(state_->scratch.path());
    state_->hook = state_->dir + "/hook.tcl";
    // The hook (test_hook.tcl) is handed to the Tcl shell in front of the test
    // script.  It runs the script as tclsh itself would (argv0, argv, argc, and
    // an error reported the same way), and once the script has loaded tcltest
    // it notes, each as it happens, the start of each test that tcltest runs,
    // its end with its outcome as tcltest counts it, its time, the text
    // tcltest printed of a failure or the constraint that skipped it, and what
    // the test wrote; each test file that ended with an error; and the calls
    // of exit.  What the script and its console see is unchanged but for
    // commands of the hook's own: traces on tcltest's commands, on its count
    // of failures, on source, puts and exit, and a tcltest-local open and
    // close that let the test files that runAllTests starts in shells of their
    // own run through this file too.
    writefile(state_->hook, std::string(embedded::k_test_hook));
}

Recorder::~Recorder() = default;

void Recorder::instrument(proc::Invocation& run, const std::string& target) {
    auto& results = state_->results[target];
    if (results.empty()) results = state_->dir + "/" + std::to_string(state_->results.size()) + ".results";
    if (run.argv.empty()) return;
    run.argv.insert(run.argv.begin() + 1, {state_->hook, results});
}

namespace {

long long Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

long long NowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What a case keeps of a test's output: its last MiB, after a line that says
// how much came before.  A test that prints a flood still gives a report that
// readers load.
constexpr size_t k_output_kept = 1 << 20;

struct Written {
    std::string text;
    size_t dropped = 0;
    void add(const std::string& more) {
        text += more;
        if (text.size() > 2 * k_output_kept) {
            dropped += text.size() - k_output_kept;
            text.erase(0, text.size() - k_output_kept);
        }
    }
    std::string kept() const {
        if (dropped == 0 && text.size() <= k_output_kept) return text;
        size_t cut = text.size() > k_output_kept ? text.size() - k_output_kept : 0;
        return "[" + std::to_string(dropped + cut) + " bytes of output before this are left out]\n" + text.substr(cut);
    }
};

// A test that a shell began and never ended.
struct Unfinished {
    std::string file, name;
    long long began = 0;
    Written output;
    size_t place = 0;  // where its case goes among the suite's cases
};

}  // namespace

Suite Recorder::collect(const std::string& target, const std::string& testfile, const proc::Result& result,
                        const std::string& output) const {
    Suite suite{.name = target, .seconds = result.seconds, .output = output};
    const std::string top = std::to_string(result.pid);
    std::map<std::string, Unfinished> running;  // by shell
    std::map<std::string, std::string> exits, scripts;
    struct FileError {
        std::string file, message;
    };
    std::vector<FileError> file_errors;  // in the order they were noted
    size_t next_error = 0;
    auto classname = [&](const std::string& file) { return target + "." + file_rootname(file_tail(file)); };

    auto found = state_->results.find(target);
    for (auto& record : found == state_->results.end() ? std::vector<StringList>{} : ReadRecords(found->second)) {
        if (record.size() < 2) continue;
        const std::string &kind = record[0], &shell = record[1];
        if (kind == "begin" && record.size() == 5) {
            running[shell] = {record[2], record[3], Number(record[4]), {}, suite.cases.size()};
        } else if (kind == "out" && record.size() == 3) {
            auto it = running.find(shell);
            if (it != running.end()) it->second.output.add(record[2]);
        } else if (kind == "test" && record.size() == 7) {
            std::string written;
            if (auto it = running.find(shell); it != running.end()) {
                written = it->second.output.kept();
                running.erase(it);
            }
            const std::string& outcome = record[4];
            if (outcome == "none") continue;
            Case c{.name = record[3], .classname = classname(record[2]), .file = InTree(record[2])};
            c.seconds = static_cast<double>(Number(record[5])) / 1e6;
            if (outcome == "failed") {
                c.outcome = Outcome::Failed;
                c.message = FailureMessage(record[6]);
                c.text = record[6];
                c.output = written;
            } else if (outcome == "skipped") {
                c.outcome = Outcome::Skipped;
                c.message = c.text = record[6];
            }
            suite.cases.push_back(std::move(c));
        } else if (kind == "fileerror" && record.size() == 4) {
            file_errors.push_back({record[2], record[3]});
        } else if (kind == "exit" && record.size() == 3) {
            exits[shell] = record[2];
        } else if (kind == "shell" && record.size() == 3) {
            scripts[shell] = record[2];
        }
    }

    // A test file that ended with an error is an error of its own, named by
    // the file when a shell said which one it was; when a test of it was
    // running, the error is that test's.
    struct Pending {
        Case c;
        size_t place;
    };
    std::vector<Pending> lost;
    std::map<std::string, std::string> error_of_file;  // the test file error of each file
    std::vector<Case> file_cases;
    for (std::string line : split(output, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!starts_with(line, k_error_prefix)) continue;
        // The message may go on over further lines (a child shell's error trace).
        // The shell that prints a test file error notes it first, so the
        // lines and the records pair off in order, however alike their
        // messages.  A line that is not the next record's (a test printed it)
        // belongs to no file of its own.
        std::string file = testfile, text = line;
        if (next_error < file_errors.size() && FirstLine(file_errors[next_error].message) == line) {
            file = file_errors[next_error].file;
            text = file_errors[next_error].message;
            ++next_error;
        }
        bool of_unfinished = false;
        for (const auto& [shell, test] : running)
            of_unfinished = of_unfinished || (shell != top && scripts[shell] == file);
        if (of_unfinished) {
            error_of_file[file] = text;
            continue;
        }
        file_cases.push_back({.name = file_tail(file),
                              .classname = target,
                              .file = InTree(file),
                              .outcome = Outcome::Error,
                              .message = line,
                              .text = text});
    }

    // A test that a shell began and never ended ended its file early.
    const long long now = NowMicros();
    for (auto& [shell, test] : running) {
        std::string how;
        const std::string script = scripts.count(shell) ? scripts[shell] : test.file;
        if (exits.count(shell)) {
            how = "exit " + exits[shell];
        } else if (result.timed_out || shell == top) {
            how = result.exited_ok() ? "exit 0" : proc::describe_failure(result);
        } else if (error_of_file.count(script)) {
            how = FirstLine(error_of_file[script]).substr(k_error_prefix.size() + 1);
        } else {
            how = "the shell ended";
        }
        Case c{.name = test.name,
               .classname = classname(test.file),
               .file = InTree(test.file),
               .seconds = static_cast<double>(std::max(0LL, now - test.began)) / 1e6,
               .outcome = Outcome::Error};
        c.message = file_tail(test.file) + " ended while test " + test.name + " was running (" + how + ")";
        c.text = c.message;
        if (error_of_file.count(script)) c.text += "\n" + error_of_file[script];
        c.output = test.output.kept();
        suite.ended_early.push_back(c.message);
        lost.push_back({std::move(c), test.place});
    }
    std::stable_sort(lost.begin(), lost.end(), [](const Pending& a, const Pending& b) { return a.place < b.place; });
    for (size_t i = lost.size(); i-- > 0;)
        suite.cases.insert(suite.cases.begin() + static_cast<long>(std::min(lost[i].place, suite.cases.size())),
                           std::move(lost[i].c));
    for (auto& c : file_cases) suite.cases.push_back(std::move(c));

    if (!result.exited_ok() && lost.empty()) {
        suite.cases.push_back({.name = file_tail(testfile),
                               .classname = target,
                               .file = InTree(testfile),
                               .outcome = Outcome::Error,
                               .message = proc::describe_failure(result),
                               .text = proc::failure_message(result)});
    }
    return suite;
}

struct Report::State {
    std::string path;
    Flavor flavor = Flavor::Xunit;
    std::vector<Suite> suites;
    std::time_t began = std::time(nullptr);
};

Report::Report(const std::string& path, Flavor flavor) : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->flavor = flavor;
}

Report::~Report() = default;

void Report::add(const Suite& suite) { state_->suites.push_back(suite); }

void Report::not_run(const std::string& target, const std::string& testfile, const std::string& why,
                     const std::string& text) {
    Suite suite{.name = target};
    suite.cases.push_back({.name = file_tail(testfile),
                           .classname = target,
                           .file = InTree(testfile),
                           .outcome = Outcome::Error,
                           .message = why,
                           .text = text});
    state_->suites.push_back(std::move(suite));
}

namespace {

// The counts of a list of cases, as the readers count them.
struct Counts {
    long tests = 0, failures = 0, errors = 0, skipped = 0;
    void add(const Counts& other) {
        tests += other.tests, failures += other.failures, errors += other.errors, skipped += other.skipped;
    }
};

Counts CountCases(const std::vector<Case>& cases) {
    Counts counts;
    for (const auto& c : cases) {
        ++counts.tests;
        if (c.outcome == Outcome::Failed) ++counts.failures;
        if (c.outcome == Outcome::Error) ++counts.errors;
        if (c.outcome == Outcome::Skipped) ++counts.skipped;
    }
    return counts;
}

void Text(pugi::xml_node node, const std::string& text) {
    node.append_child(pugi::node_pcdata).set_value(xml_text(text).c_str());
}

}  // namespace

void Report::write() const {
    const bool gitlab = state_->flavor == Flavor::Gitlab;
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node all = doc.append_child("testsuites");
    Attr(all, "name", project::name());

    Counts sum;
    double seconds_sum = 0;
    const std::string timestamp = LocalTimestamp(state_->began), hostname = Hostname();
    for (const auto& suite : state_->suites) {
        Counts counts = CountCases(suite.cases);
        pugi::xml_node node = all.append_child("testsuite");
        Attr(node, "name", suite.name);
        Count(node, "tests", counts.tests);
        Count(node, "failures", counts.failures);
        Count(node, "errors", counts.errors);
        Count(node, "skipped", counts.skipped);
        Attr(node, "time", Seconds(suite.seconds));
        Attr(node, "timestamp", timestamp);
        Attr(node, "hostname", hostname);
        for (const auto& c : suite.cases) {
            pugi::xml_node tc = node.append_child("testcase");
            Attr(tc, "name", c.name);
            Attr(tc, "classname", c.classname);
            if (gitlab) Attr(tc, "file", c.file);
            Attr(tc, "time", Seconds(c.seconds));
            const char* kind = c.outcome == Outcome::Failed    ? "failure"
                               : c.outcome == Outcome::Skipped ? "skipped"
                               : c.outcome == Outcome::Error   ? "error"
                                                               : nullptr;
            if (!kind) continue;
            // The message is the text too: some readers show only the one,
            // some only the other.
            pugi::xml_node detail = tc.append_child(kind);
            Attr(detail, "message", c.message);
            if (c.outcome == Outcome::Failed) Attr(detail, "type", "tcltest");
            Text(detail, c.text.empty() ? c.message : c.text);
            if (!c.output.empty()) Text(tc.append_child("system-out"), c.output);
        }
        if (!suite.output.empty()) Text(node.append_child("system-out"), suite.output);
        sum.add(counts);
        seconds_sum += suite.seconds;
    }
    Count(all, "tests", sum.tests);
    Count(all, "failures", sum.failures);
    Count(all, "errors", sum.errors);
    if (gitlab) Count(all, "skipped", sum.skipped);
    Attr(all, "time", Seconds(seconds_sum));

    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    fatal_on(Tiers::any(),
             "Cannot write the test report \"" + state_->path + "\": ", [&] { replacefile(state_->path, text.str()); });
}

}  // namespace testreport
