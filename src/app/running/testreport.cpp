#include "app/running/testreport.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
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

enum class Outcome { Passed, Failed, Skipped, Error };

struct Case {
    std::string name;
    std::string classname;
    std::string file;  // relative to the project root when it lies inside
    double seconds = 0;
    Outcome outcome = Outcome::Passed;
    std::string message;
    std::string text;
};

// The counts of a tcltest summary line.
struct Counts {
    long total = 0, passed = 0, skipped = 0, failed = 0;
};

struct Suite {
    std::string name;
    double seconds = 0;
    std::vector<Case> cases;
    std::optional<Counts> summary;  // of the last summary line printed
    std::string output;
};

// The counts of a summary line, "<file>:" and then "\tTotal\tn\tPassed\tn
// \tSkipped\tn\tFailed\tn" as tcltest prints it.
std::optional<Counts> SummaryCounts(const std::string& line) {
    StringList fields = split(line, '\t');
    if (fields.size() != 9 || !ends_with(fields[0], ":")) return std::nullopt;
    const char* const words[] = {"Total", "Passed", "Skipped", "Failed"};
    long values[4];
    for (int i = 0; i < 4; ++i) {
        const std::string& number = fields[2 + 2 * i];
        if (fields[1 + 2 * i] != words[i] || number.empty() || number.size() > 15 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        values[i] = std::stol(number);
    }
    return Counts{values[0], values[1], values[2], values[3]};
}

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
    return lines.empty() ? std::string() : lines.front();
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

std::string path_for(const std::optional<std::string>& option) {
    std::string name = option ? *option : os::getenv("TAVEL_TEST_REPORT");
    if (name.empty()) return {};
    std::string path = os::normalize(name);
    std::string dir = file_dirname(path);
    if (is_directory(path)) fatal("Cannot write the test report \"" + name + "\": it is a directory.");
    if (!is_directory(dir))
        fatal("Cannot write the test report \"" + name + "\": there is no directory \"" + dir + "\".");
    return path;
}

struct Report::State {
    std::string path;
    TempDir scratch{"tavel-report"};
    std::string dir;
    std::string hook;
    std::map<std::string, std::string> results;  // by target
    std::vector<Suite> suites;
    std::time_t began = std::time(nullptr);
};

Report::Report(const std::string& path) : state_(std::make_unique<State>()) {
    state_->path = path;
    // The shells run in the target directories: every path they get is absolute.
    state_->dir = os::normalize(state_->scratch.path());
    state_->hook = state_->dir + "/hook.tcl";
    // The hook (test_hook.tcl) is handed to the Tcl shell in front of the test
    // script.  It runs the script as tclsh itself would (argv0, argv, argc, and
    // an error reported the same way), and once the script has loaded tcltest
    // it notes each test that tcltest counts: its file, name, outcome, time in
    // microseconds, and the text tcltest printed of a failure or the constraint
    // that skipped it; and each test file that ended with an error.  What the
    // script and its console see is unchanged but for commands of the hook's
    // own: traces on tcltest's commands, on its count of failures, on source,
    // and on puts while tcltest reports a failure, and a tcltest-local open that
    // lets the test files that runAllTests starts in shells of their own run
    // through this file too.
    writefile(state_->hook, std::string(embedded::k_test_hook));
}

Report::~Report() = default;

void Report::instrument(proc::Invocation& run, const std::string& target) {
    auto& results = state_->results[target];
    if (results.empty()) results = state_->dir + "/" + std::to_string(state_->results.size()) + ".results";
    if (run.argv.empty()) return;
    run.argv.insert(run.argv.begin() + 1, {state_->hook, results});
}

void Report::add(const std::string& target, const std::string& testfile, const proc::Result& result,
                 const std::string& output) {
    Suite suite{.name = target, .seconds = result.seconds, .output = output};
    std::vector<StringList> file_errors;
    auto found = state_->results.find(target);
    for (auto& record : found == state_->results.end() ? std::vector<StringList>{} : ReadRecords(found->second)) {
        if (record.size() == 6 && record[0] == "test") {
            Case c{.name = record[2],
                   .classname = target + "." + file_rootname(file_tail(record[1])),
                   .file = InTree(record[1])};
            c.seconds = static_cast<double>(std::strtoll(record[4].c_str(), nullptr, 10)) / 1e6;
            if (record[3] == "failed") {
                c.outcome = Outcome::Failed;
                c.message = FailureMessage(record[5]);
                c.text = record[5];
            } else if (record[3] == "skipped") {
                c.outcome = Outcome::Skipped;
                c.message = record[5];
            }
            suite.cases.push_back(std::move(c));
        } else if (record.size() == 3 && record[0] == "fileerror") {
            file_errors.push_back(record);
        }
    }

    // A test file that ended with an error is an error of its own, named by
    // the file when the shell said which one it was.
    for (std::string line : split(output, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto counts = SummaryCounts(line)) suite.summary = counts;
        if (!starts_with(line, k_error_prefix)) continue;
        // The message may go on over further lines (a child shell's error trace).
        std::string file = testfile, text;
        for (auto& record : file_errors) {
            if (!record[0].empty() && record[2].substr(0, record[2].find('\n')) == line) {
                file = record[1];
                text = record[2];
                record[0].clear();
                break;
            }
        }
        suite.cases.push_back({.name = file_tail(file), .classname = target, .file = InTree(file),
                               .outcome = Outcome::Error, .message = line, .text = text});
    }
    if (!result.exited_ok()) {
        suite.cases.push_back({.name = file_tail(testfile), .classname = target, .file = InTree(testfile),
                               .outcome = Outcome::Error, .message = proc::describe_failure(result),
                               .text = proc::failure_message(result)});
    }
    state_->suites.push_back(std::move(suite));
}

void Report::not_run(const std::string& target, const std::string& testfile, const std::string& why,
                     const std::string& text) {
    Suite suite{.name = target};
    suite.cases.push_back({.name = file_tail(testfile), .classname = target, .file = InTree(testfile),
                           .outcome = Outcome::Error, .message = why, .text = text});
    state_->suites.push_back(std::move(suite));
}

void Report::write() const {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node all = doc.append_child("testsuites");
    Attr(all, "name", project::name());

    Counts sum;
    long errors_sum = 0;
    double seconds_sum = 0;
    const std::string timestamp = LocalTimestamp(state_->began), hostname = Hostname();
    for (const auto& suite : state_->suites) {
        Counts from_cases;
        long errors = 0;
        for (const auto& c : suite.cases) {
            if (c.outcome == Outcome::Error) {
                ++errors;
                continue;
            }
            ++from_cases.total;
            if (c.outcome == Outcome::Failed) ++from_cases.failed;
            if (c.outcome == Outcome::Skipped) ++from_cases.skipped;
        }
        // The counts are those that tcltest printed; every error is a case of
        // its own beside them.
        Counts counts = suite.summary.value_or(from_cases);
        pugi::xml_node node = all.append_child("testsuite");
        Attr(node, "name", suite.name);
        Count(node, "tests", counts.total + errors);
        Count(node, "failures", counts.failed);
        Count(node, "errors", errors);
        Count(node, "skipped", counts.skipped);
        Attr(node, "time", Seconds(suite.seconds));
        Attr(node, "timestamp", timestamp);
        Attr(node, "hostname", hostname);
        for (const auto& c : suite.cases) {
            pugi::xml_node tc = node.append_child("testcase");
            Attr(tc, "name", c.name);
            Attr(tc, "classname", c.classname);
            Attr(tc, "file", c.file);
            Attr(tc, "time", Seconds(c.seconds));
            const char* kind = c.outcome == Outcome::Failed    ? "failure"
                               : c.outcome == Outcome::Skipped ? "skipped"
                               : c.outcome == Outcome::Error   ? "error"
                                                               : nullptr;
            if (!kind) continue;
            pugi::xml_node detail = tc.append_child(kind);
            Attr(detail, "message", c.message);
            if (c.outcome == Outcome::Failed) Attr(detail, "type", "tcltest");
            if (!c.text.empty()) detail.append_child(pugi::node_pcdata).set_value(xml_text(c.text).c_str());
        }
        if (!suite.output.empty())
            node.append_child("system-out").append_child(pugi::node_pcdata).set_value(xml_text(suite.output).c_str());
        sum.total += counts.total + errors;
        sum.failed += counts.failed;
        sum.skipped += counts.skipped;
        errors_sum += errors;
        seconds_sum += suite.seconds;
    }
    Count(all, "tests", sum.total);
    Count(all, "failures", sum.failed);
    Count(all, "errors", errors_sum);
    Count(all, "skipped", sum.skipped);
    Attr(all, "time", Seconds(seconds_sum));

    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    fatal_on(Tiers::any(),
             "Cannot write the test report \"" + state_->path + "\": ", [&] { replacefile(state_->path, text.str()); });
}

}  // namespace testreport
