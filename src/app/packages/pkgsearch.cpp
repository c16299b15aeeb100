#include "app/packages/pkgsearch.hpp"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "embedded/app.hpp"
#include "support/error.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/tcl_version.hpp"
#include "support/treewalk.hpp"

extern char** environ;

namespace pkgsearch {

namespace {

constexpr double k_default_limit = 60;

[[noreturn]] void Fail(const std::string& message) { throw Error(k_failed, message); }

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char* const k_hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += k_hex[bytes[i] >> 4];
        out += k_hex[bytes[i] & 15];
    }
    return out;
}

void RandomBytes(unsigned char* bytes, size_t n) {
    if (::getrandom(bytes, n, 0) != static_cast<ssize_t>(n)) Fail("cannot draw random bytes for the package search");
}

// A mark that the packages cannot guess: 16 random bytes in hex.
std::string Mark() {
    unsigned char bytes[16] = {};
    RandomBytes(bytes, sizeof bytes);
    return "tavel-" + Hex(bytes, sizeof bytes);
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return std::string(text) + (s == 1 ? " second" : " seconds");
}

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Only what the shell finds by itself counts, not this process's package
// paths: TCLLIBPATH and every module path variable of every Tcl version
// (TCL8_6_TM_PATH, TCL9.0_TM_PATH, ...) stay out of the search.
EnvChanges SearchEnvironment(const EnvChanges& extra) {
    EnvChanges env{{"TCLLIBPATH", std::nullopt}};
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (starts_with(name, "TCL") && name.size() > 11 && name.compare(name.size() - 8, 8, "_TM_PATH") == 0)
            env.emplace_back(name, std::nullopt);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// What a run of one of the scripts said, and how it ended.
struct Marked {
    std::vector<StringList> lines;  // the words of each line for tavel, without the mark
    proc::Result result;
};

// Runs one of the scripts with the mark and `args`, and keeps the words of
// each line that begins with the mark.
//
// The script reaches the shell on its standard input (tclsh reads it as the
// file /dev/stdin), so the search has no file of its own to leave behind.
// package_search.tcl is run with the directories searched first and the
// required packages.  Every line it writes for tavel begins with the mark,
// which no package loaded there can know, so that what a package prints while
// it loads is never taken for an answer.  Each required package is looked up
// and loaded in an interpreter of its own: the search keeps its state in
// procedure locals and namespace variables of the shell's own interpreter,
// which nothing in the child can reach.  In the child, `package ifneeded` is
// watched: the directory of a package is the one whose pkgIndex.tcl declared
// it (the `dir` of the index being read), a module is the file that the
// module handler found.
//
// package_declares.tcl is run with a list of {dir name version}: it reads each
// pkgIndex.tcl in a safe interpreter of its own and says 1 when it declared
// that version, else 0 and why.
//
// The time limit starts afresh with each line whose first word is `step`,
// or with every line when `step` is empty.
Marked RunMarked(const std::string& tclsh, std::string_view script, const StringList& args, const std::string& dir,
                 const EnvChanges& env, const std::string& step) {
    std::string mark = Mark();
    StringList argv{tclsh, "-encoding", "utf-8", "/dev/stdin", mark};
    argv.insert(argv.end(), args.begin(), args.end());
    Marked marked;
    auto on_line = [&](const std::string& line) {
        if (!starts_with(line, mark + " ")) return false;
        try {
            StringList words = tcl::split(line);
            words.erase(words.begin());
            bool fresh = step.empty() || (!words.empty() && words[0] == step);
            marked.lines.push_back(std::move(words));
            return fresh;
        } catch (const Error&) {
            return false;
        }
    };
    marked.result = proc::run_limited({.argv = argv,
                                       .dir = dir,
                                       .env = SearchEnvironment(env),
                                       .in = proc::Input::Text,
                                       .in_text = std::string(script)},
                                      time_limit(), on_line);
    if (!marked.result.started) Fail("the Tcl shell for the package search cannot run: " + marked.result.start_error);
    return marked;
}

// How a run that did not finish ended, for a message: the shell's own words
// on standard error, if any, come last.
std::string HowItEnded(const proc::Result& r) {
    std::string how;
    if (r.signal != 0) {
        how = "it was killed (" + tcl::signal_message(r.signal) + ")";
    } else {
        how = "exit status " + std::to_string(r.exit_code);
    }
    std::string err = trim(r.err);
    if (err.size() > 2000) err = err.substr(0, 2000) + "...";
    return err.empty() ? how : how + "; it said:\n" + err;
}

// A virtual X server for this run alone: Xvfb on the first free display
// number, which it reports itself (-displayfd), accepting only clients that
// hold a random cookie.  The cookie lives in an anonymous file of this
// process, named to the clients by its /proc path, so nothing of it stays
// on disk; Xvfb reads it once (-noreset).  The server ends with the object,
// and with this process.
class VirtualDisplay {
public:
    // The server, or none with `why` saying why not.
    static std::unique_ptr<VirtualDisplay> start(std::string& why) {
        std::string xvfb = os::pathfind("Xvfb");
        std::string display = os::getenv("DISPLAY");
        std::string none = "as there is " + (display.empty() ? std::string("no display")
                                                             : "no usable display (DISPLAY is \"" + display + "\")");
        if (xvfb.empty()) {
            why = none + " and no Xvfb to start a virtual one (install Debian's xvfb package)";
            return nullptr;
        }
        auto virtual_display = std::unique_ptr<VirtualDisplay>(new VirtualDisplay);
        if (!virtual_display->Cookie()) {
            why = none + ", and the cookie file for a virtual one cannot be made: " + posix_reason(errno);
            return nullptr;
        }
        virtual_display->server_.emplace(
            proc::Invocation{.argv = {xvfb, "-displayfd", "1", "-auth", virtual_display->authfile_, "-nolisten", "tcp",
                                      "-noreset", "-screen", "0", "1280x1024x24"},
                             .err = proc::Errors::Null,
                             .death_signal = SIGTERM});
        if (!virtual_display->server_->started()) {
            why = none + " and Xvfb cannot start: " + virtual_display->server_->start_error();
            return nullptr;
        }
        std::optional<std::string> number = virtual_display->server_->read_line(time_limit());
        if (!number || trim(*number).empty() || trim(*number).find_first_not_of("0123456789") != std::string::npos) {
            why = none + " and Xvfb (" + xvfb + ") " +
                  (virtual_display->server_->running() ? "did not report a display within " + Seconds(time_limit())
                                                       : std::string("ended without reporting a display"));
            return nullptr;
        }
        virtual_display->name_ = ":" + trim(*number);
        return virtual_display;
    }
    EnvChanges env() const { return {{"DISPLAY", name_}, {"XAUTHORITY", authfile_}}; }

private:
    VirtualDisplay() = default;

    // An Xauthority file with one entry for every display (FamilyWild, no
    // address, no display number): MIT-MAGIC-COOKIE-1 and 16 random bytes.
    bool Cookie() {
        cookie_ = Fd(::memfd_create("tavel-xauthority", MFD_CLOEXEC));
        if (!cookie_) return false;
        unsigned char secret[16];
        RandomBytes(secret, sizeof secret);
        std::string record;
        auto field = [&record](const std::string& bytes) {
            record += static_cast<char>(bytes.size() >> 8);
            record += static_cast<char>(bytes.size() & 255);
            record += bytes;
        };
        record += "\xff\xff";  // FamilyWild
        field("");
        field("");
        field("MIT-MAGIC-COOKIE-1");
        field(std::string(reinterpret_cast<const char*>(secret), sizeof secret));
        if (::write(cookie_.get(), record.data(), record.size()) != static_cast<ssize_t>(record.size())) return false;
        authfile_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(cookie_.get());
        return true;
    }

    Fd cookie_;
    std::string authfile_;
    std::string name_;
    std::optional<proc::Server> server_;
};

// One run of the package search: the lookups in order, and for each the
// reason why Tk would not start for it ("" when it did or was not asked for).
struct Search {
    std::vector<Lookup> lookups;
    StringList tk_failures;
};

Search RunSearch(const std::string& tclsh, const StringList& first, const StringList& refs, StringList* system,
                 const std::string& dir, const EnvChanges& env, const StringList& avoid) {
    Search s;
    bool done = false;
    std::string patchlevel;
    const StringList args{tcl::merge(first), tcl::merge(refs), tcl::merge(avoid)};
    Marked marked = RunMarked(tclsh, embedded::k_package_search, args, dir, env, "lookup");
    for (const auto& words : marked.lines) {
        if (words.empty()) continue;
        const std::string& what = words[0];
        if (what == "system" && words.size() == 2) {
            if (system) *system = tcl::split(words[1]);
        } else if (what == "tcl" && words.size() == 2) {
            patchlevel = words[1];
        } else if (what == "done") {
            done = true;
        } else if (what == "lookup" && words.size() == 2) {
            s.lookups.push_back(Lookup{.ref = words[1], .tcl = patchlevel});
            s.tk_failures.emplace_back();
        } else if (s.lookups.empty()) {
            continue;
        } else if (what == "missing" && words.size() == 2) {
            s.lookups.back().missing = true;
            s.lookups.back().looked = tcl::split(words[1]);
        } else if (what == "nowhere" && words.size() == 2) {
            s.lookups.back().placeless = true;
        } else if (what == "note" && words.size() == 2) {
            s.lookups.back().notes.push_back(words[1]);
        } else if (what == "display" && words.size() == 2) {
            s.tk_failures.back() = words[1].empty() ? "Tk did not start" : words[1];
        } else if (what == "found" && words.size() == 8) {
            StringList req;
            try {
                req = tcl::split(words[7]);
            } catch (const Error&) {}
            s.lookups.back().packages.push_back(
                Package{words[1], words[2], words[3] == "module", words[4], words[5], words[6] == "1", req});
        }
    }
    if (done && s.lookups.size() == refs.size()) return s;
    // The package being looked up when the shell stopped is the one to name.
    std::string ref = s.lookups.empty() ? std::string() : "package \"" + s.lookups.back().ref + "\"";
    if (marked.result.timed_out) {
        if (ref.empty())
            Fail("the package search did not start within " + Seconds(time_limit()) +
                 ", the time limit of a package check (" + k_timeout_variable + ")");
        Fail("looking up and loading " + ref + " did not end within " + Seconds(time_limit()) +
             ", the time limit of a package check (" + k_timeout_variable + ")");
    }
    if (ref.empty())
        Fail("the Tcl shell of the package search ended before it began (" + HowItEnded(marked.result) + ")");
    Fail("loading " + ref + " ended the Tcl shell of the package search (" + HowItEnded(marked.result) +
         "): a package must not call exit while it loads");
}

// Whether the directory holds a shared library (a module never does).  A
// copy inside a zipfs holds none that the shell could load from there.
bool HasSharedLibrary(const Package& p) {
    if (p.module || starts_with(p.path, "//zipfs:")) return false;
    std::string tail = file_tail(p.path);
    TreeWalk walk(file_dirname(p.path), p.path, true);
    walk.add(tail);
    for (const auto& rel : walk.files()) {
        std::string ext = file_extension(rel);
        if (ext == ".so" || ext == ".dll" || ext == ".dylib") return true;
    }
    return false;
}

}  // namespace

double time_limit() {
    std::string value = trim(os::getenv(k_timeout_variable));
    if (value.empty()) return k_default_limit;
    char* end = nullptr;
    errno = 0;
    double seconds = std::strtod(value.c_str(), &end);
    if (errno != 0 || end == value.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6)
        fatal(std::string(k_timeout_variable) + " must be a number of seconds above 0 (at most 1000000), not \"" +
              os::getenv(k_timeout_variable) + "\".");
    return seconds;
}

std::vector<Lookup> find(const std::string& tclsh, const StringList& first, const StringList& refs, StringList* system,
                         const std::string& dir, const StringList& avoid) {
    if (refs.empty()) return {};
    if (tclsh.empty()) Fail("required packages are looked up with a Tcl shell, and none was found");
    time_limit();  // a bad limit is refused before anything runs
    Search s = RunSearch(tclsh, first, refs, system, dir, {}, avoid);

    // Tk would not start where some package loads it: those are looked up
    // again where it can, so that what they need never depends on whether
    // this run has a display.
    std::vector<size_t> again;
    for (size_t i = 0; i < refs.size(); ++i)
        if (!s.tk_failures[i].empty()) again.push_back(i);
    if (again.empty()) return s.lookups;
    std::string why;
    std::unique_ptr<VirtualDisplay> display = VirtualDisplay::start(why);
    if (display) {
        StringList refs_again;
        for (size_t i : again) refs_again.push_back(refs[i]);
        Search t = RunSearch(tclsh, first, refs_again, nullptr, dir, display->env(), avoid);
        for (size_t k = 0; k < again.size(); ++k) {
            s.lookups[again[k]] = t.lookups[k];
            s.tk_failures[again[k]] = t.tk_failures[k];
        }
        why = "not even under a virtual display (Xvfb)";
    }
    std::string failed;
    for (size_t i : again)
        if (!s.tk_failures[i].empty()) failed += "\n    " + refs[i] + ": " + s.tk_failures[i];
    if (failed.empty()) return s.lookups;
    Fail("what these packages need cannot be learned: each loads Tk, and Tk cannot start here, " + why + ":" + failed);
}

std::vector<bool> declares(const std::string& tclsh, const std::vector<Declared>& items, StringList* why,
                           std::vector<Declarations>* declared) {
    StringList list;
    for (const auto& item : items) list.push_back(tcl::merge({item.dir, item.name, item.version}));
    std::vector<bool> result;
    StringList reasons;
    std::vector<Declarations> all;
    if (items.empty()) return result;
    time_limit();
    bool done = false;
    Marked marked = RunMarked(tclsh, embedded::k_package_declares, {tcl::merge(list)}, {}, {}, {});
    for (const auto& words : marked.lines) {
        if (words.size() == 1 && words[0] == "done") {
            done = true;
        } else if (!words.empty() && (words[0] == "0" || words[0] == "1") && result.size() < items.size()) {
            result.push_back(words[0] == "1");
            reasons.push_back(words[0] == "1" || words.size() < 2 ? std::string() : words[1]);
            Declarations& these = all.emplace_back();
            StringList pairs;
            try {
                if (words.size() >= 3) pairs = tcl::split(words[2]);
            } catch (const Error&) {}
            for (size_t i = 0; i + 1 < pairs.size(); i += 2) these.emplace_back(pairs[i], pairs[i + 1]);
        }
    }
    if (!done || result.size() != items.size()) {
        std::string which;
        if (result.size() < items.size()) {
            const Declared& item = items[result.size()];
            which = " of " + item.name + " " + item.version + " in " + item.dir;
        }
        if (marked.result.timed_out)
            Fail("reading the pkgIndex.tcl" + which + " did not end within " + Seconds(time_limit()) +
                 ", the time limit of a package check (" + k_timeout_variable + ")");
        Fail("reading the pkgIndex.tcl" + which + " ended the Tcl shell (" + HowItEnded(marked.result) + ")");
    }
    if (why) *why = reasons;
    if (declared) *declared = all;
    return result;
}

bool in_shell_filesystem(const std::string& path) { return starts_with(path, "//zipfs:"); }

void copy_out(const std::string& tclsh, const std::string& from, const std::string& to) {
    time_limit();
    Marked marked = RunMarked(tclsh, embedded::k_package_copy, {from, to}, {}, {}, {});
    for (const auto& words : marked.lines) {
        if (words.size() == 1 && words[0] == "done") return;
        if (words.size() == 2 && words[0] == "failed") Fail("copying " + from + " out of the Tcl shell: " + words[1]);
    }
    if (marked.result.timed_out)
        Fail("copying " + from + " out of the Tcl shell did not end within " + Seconds(time_limit()) +
             ", the time limit of a package check (" + k_timeout_variable + ")");
    Fail("copying " + from + " out of the Tcl shell ended it early (" + HowItEnded(marked.result) + ")");
}

std::string unusable(const Lookup& lookup) {
    if (lookup.missing || lookup.placeless || lookup.packages.empty() || lookup.tcl.empty()) return {};
    const Package& p = lookup.packages.front();
    if (!p.tcl_requirement.empty()) {
        if (!tcl::satisfies(lookup.tcl, p.tcl_requirement))
            return "it requires Tcl " + join(p.tcl_requirement, " ") + ", which Tcl " + lookup.tcl + " is not";
    }
    if (lookup.notes.empty() || !HasSharedLibrary(p)) return {};
    std::string note = lookup.notes.front();
    const std::string said = "could not be loaded to find what it needs: ";
    if (std::size_t at = note.find(said); at != std::string::npos) note = note.substr(at + said.size());
    return "its shared library does not load in Tcl " + lookup.tcl + " (" + note + ")";
}

}  // namespace pkgsearch
