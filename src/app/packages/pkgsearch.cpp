#include "app/packages/pkgsearch.hpp"

#include <sys/random.h>

#include "embedded/app.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace pkgsearch {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw Error(tier::k_none, message); }

// A mark that the packages cannot guess: 16 random bytes in hex.
std::string Mark() {
    unsigned char bytes[16] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        Fail("cannot draw random bytes for the package search");
    static const char* const k_hex = "0123456789abcdef";
    std::string mark = "tavel-";
    for (unsigned char b : bytes) {
        mark += k_hex[b >> 4];
        mark += k_hex[b & 15];
    }
    return mark;
}

// Runs one of the scripts with the mark and `args`, and returns the words of
// each line that begins with the mark, without it.
//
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
// pkgIndex.tcl as the package search would, in an interpreter of its own, and
// says 1 when it declared that version, else 0.
std::vector<StringList> RunMarked(const std::string& tclsh, std::string_view script_text, const StringList& args,
                                  const std::string& dir = {}) {
    TempDir scratch("tavel-search");
    std::string script = file_join(scratch.path(), "search.tcl");
    writefile(script, std::string(script_text));
    std::string mark = Mark();
    StringList argv{tclsh, script, mark};
    argv.insert(argv.end(), args.begin(), args.end());
    // Only what the shell finds by itself counts, not this process's paths.
    std::string out = proc::capture({.argv = argv,
                                     .dir = dir,
                                     .env = {{"TCLLIBPATH", std::nullopt}, {"TCL8_6_TM_PATH", std::nullopt}},
                                     .in = proc::Input::Null});
    std::vector<StringList> lines;
    for (const auto& line : split(out, '\n')) {
        if (!starts_with(line, mark + " ")) continue;
        try {
            StringList words = tcl::split(line);
            words.erase(words.begin());
            lines.push_back(std::move(words));
        } catch (const Error&) {
        }
    }
    return lines;
}

}  // namespace

std::vector<Lookup> find(const std::string& tclsh, const StringList& first, const StringList& refs,
                         StringList* system, const std::string& dir) {
    std::vector<Lookup> result;
    if (refs.empty()) return result;
    if (tclsh.empty()) Fail("required packages are looked up with a Tcl shell, and none was found");
    bool done = false;
    const StringList args{tcl::merge(first), tcl::merge(refs)};
    for (const auto& words_in : RunMarked(tclsh, embedded::k_package_search, args, dir)) {
        StringList words{""};
        words.insert(words.end(), words_in.begin(), words_in.end());
        if (words.size() < 2) continue;
        const std::string& what = words[1];
        if (what == "system" && words.size() == 3) {
            if (system) *system = tcl::split(words[2]);
        } else if (what == "done") {
            done = true;
        } else if (what == "lookup" && words.size() == 3) {
            result.push_back(Lookup{.ref = words[2]});
        } else if (result.empty()) {
            continue;
        } else if (what == "missing" && words.size() == 3) {
            result.back().missing = true;
            result.back().looked = tcl::split(words[2]);
        } else if (what == "nowhere" && words.size() == 3) {
            result.back().placeless = true;
        } else if (what == "note" && words.size() == 3) {
            result.back().notes.push_back(words[2]);
        } else if (what == "found" && words.size() == 8) {
            result.back().packages.push_back(
                Package{words[2], words[3], words[4] == "module", words[5], words[6], words[7] == "1"});
        }
    }
    if (!done || result.size() != refs.size())
        Fail("the package search ended early, before it had looked up every required package "
             "(a package that calls exit while it loads ends it)");
    return result;
}

std::vector<bool> declares(const std::string& tclsh, const std::vector<Declared>& items) {
    StringList list;
    for (const auto& item : items) list.push_back(tcl::merge({item.dir, item.name, item.version}));
    std::vector<bool> result;
    bool done = false;
    for (const auto& words : RunMarked(tclsh, embedded::k_package_declares, {tcl::merge(list)})) {
        if (words.size() != 1) continue;
        if (words[0] == "done") done = true;
        else result.push_back(words[0] == "1");
    }
    if (!done || result.size() != items.size())
        Fail("the check of the package indexes ended early (a pkgIndex.tcl that calls exit while it is read ends it)");
    return result;
}

}  // namespace pkgsearch
