/*
 * Basekits are gathered as rows of one shape from two places: file names found on disk and
 * listings from the repository. `table` puts the local rows first and adds a web row only where no
 * local row stands for the same basekit. A caller then hands one row to `get`, which decides by
 * its "source" whether to download, and answers with a path. `tcl_version` needs only such a path.
 * No state is kept here between calls, so a row can be out of date by the time `get` checks the
 * disk.
 */
#include "app/building/basekit.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "app/packages/env.hpp"
#include "app/packages/teacup.hpp"
#include "app/project/version.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"
#include "support/zipreader.hpp"

namespace basekit {

namespace {

std::string TclOrTk(const std::string& name) { return tcl::string_match("base-tk*", name) ? "tk" : "tcl"; }

std::string Dir() { return env::appdata({"basekits"}); }

// Compares whole file names, suffix included; `Lists` is the looser test.
bool GotKit(const Table& table, const std::string& appname) {
    for (const auto& row : table)
        if (dictable::value(row, "appname") == appname) return true;
    return false;
}

// The files in `dir` that match `pattern`, by name rather than in the order
// the directory happens to keep them.
StringList SortedGlob(const std::string& dir, const std::string& pattern, const std::string& types = "") {
    StringList paths = tcl::glob(dir, {pattern}, types);
    std::sort(paths.begin(), paths.end());
    return paths;
}

Table GetLocalBasekits(const std::string& xy) {
    Table result;
    // The dot after `xy` closes the second version field: for 8.6 the pattern takes
    // application-base-tcl-8.6.13-... but not a version 8.60.1.
    for (const auto& path : SortedGlob(Dir(), "application-*-" + xy + ".*")) {
        Record record;
        if (!parse_appname(file_tail(path), record)) {
            print("Warning: found basekit with non-canonical name in ");
            print("local cache:");
            print("=> " + path);
            continue;
        }
        result.push_back(std::move(record));
    }
    // tavel's own come after the cache's, each name once.
    for (const auto& own : env::own_basekit_dirs()) {
        for (const auto& path : SortedGlob(own, "application-*-" + xy + ".*", "f")) {
            Record record;
            // `result` grows as the loop runs, so this also drops a name repeated in a later own
            // directory: the first directory wins, as it does in `OwnKit`. A name that does not
            // parse is passed over without a warning.
            if (!parse_appname(file_tail(path), record) || GotKit(result, file_tail(path))) continue;
            result.push_back(std::move(record));
        }
    }
    return result;
}

// True when `table` lists the basekit of `record`: the same name, version and
// platform, whatever the suffix of its file.  A Windows basekit lies here as
// "....exe" while its listing from the repository, named for this system,
// has no suffix: it is still the same basekit.
bool Lists(const Table& table, const Record& record) {
    for (const auto& row : table) {
        bool same = true;
        for (const char* key : {"name", "version", "platform"})
            same = same && dictable::value(row, key) == dictable::value(record, key);
        if (same) return true;
    }
    return false;
}

// The file of a basekit named `appname` among tavel's own, or "".
std::string OwnKit(const std::string& appname) {
    for (const auto& own : env::own_basekit_dirs()) {
        std::string path = file_join(own, appname);
        if (is_regular_file(path)) return path;
    }
    return {};
}

Table GetTeapotBasekits(const std::string& xy) {
    Table result;
    // This order is also the order of the rows, so threaded kits precede the unthreaded ones.
    for (const char* kit : {"base-tcl-thread", "base-tk-thread", "base-tcl", "base-tk"}) {
        for (const auto& row : teacup::list({"--is", "application", "--all-platforms", kit})) {
            auto field = [&](const char* key) {
                for (const auto& [k, v] : row)
                    if (k == key) return v;
                return std::string();
            };
            std::string name = field("name"), version = field("version"), platform = field("platform");
            // The query names no version, so other Tcl versions are dropped here.
            if (verxy(version) != xy) continue;
            // The file name is rebuilt in the form that the local scan looks for, so that `GotKit`
            // can compare the two and `get` can find the file after the download.
            result.push_back({{"name", name},
                              {"version", version},
                              {"platform", platform},
                              {"tcltk", TclOrTk(name)},
                              {"threaded", threaded(name)},
                              {"appname", os::exefile("application-" + name + "-" + version + "-" + platform)},
                              {"source", "web"}});
        }
    }
    return result;
}

}  // namespace

Table table(const std::string& tclversion, StringList options) {
    std::string source = "all";
    foroption(options, {{"-source", [&] { source = lshift(options); }}}, true);
    std::string xy = verxy(tclversion);
    Table result;
    if (source == "local" || source == "all") result = GetLocalBasekits(xy);
    if (source == "web" || source == "all") {
        // Local rows win, which spares a download in `get`. With "-source web" the table starts
        // empty, so a basekit already on disk is still listed as "web" and `get` fetches it again.
        for (auto& record : GetTeapotBasekits(xy))
            if (!GotKit(result, dictable::value(record, "appname")) && !Lists(result, record))
                result.push_back(std::move(record));
    }
    return result;
}

std::string get(const Record& record) {
    if (dictable::value(record, "source") == "web") {
        fatal_on(Tiers::any(), "Could not retrieve basekit:\n=> ", [&] {
            teacup::getkit(dictable::value(record, "name"), dictable::value(record, "version"),
                           dictable::value(record, "platform"));
        });
    }
    std::string path = file_join(Dir(), dictable::value(record, "appname"));
    // Only a local record falls back to tavel's own basekits; a web one must be in the per-user
    // directory once fetched.
    if (!in_cache(record) && dictable::value(record, "source") == "local") {
        std::string own = OwnKit(dictable::value(record, "appname"));
        if (!own.empty()) path = own;
    }
    // Catches a file removed since the listing, a fetch that left nothing under the expected name,
    // and a directory of that name, which the cache scan does not filter out.
    if (!is_regular_file(path)) fatal("Basekit is not available.");
    return path;
}

std::string tcl_version(const std::string& path) {
    Record record;
    if (parse_appname(file_tail(path), record)) return dictable::value(record, "version");
    try {
        zip::Reader reader(path);
        const auto& entries = reader.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // In Tcl's string match "*" also crosses "/", so a deeper init.tcl can match; one
            // without the wanted line is passed over and the search goes on.
            if (!tcl::string_match("lib/tcl*/init.tcl", entries[i].name)) continue;
            std::string init = reader.read(i, 1 << 20);
            StringList found = tcl::split(
                tcl::host().call({"regexp", "-inline", "--", "package require -exact Tcl ([0-9][0-9.]*)", init}));
            // With -inline, regexp returns the whole match and then the group, so "package require
            // -exact Tcl 8.6.13" gives two elements, the second being 8.6.13. No match gives an
            // empty list.
            if (found.size() == 2) return found[1];
        }
    } catch (const Error&) {
        // Not an archive that tells: the basekit is taken as it is.
    }
    return {};
}

bool in_cache(const Record& record) {
    // lstat does not follow links, so even a dangling link counts as an entry and keeps `get` from
    // turning to tavel's own basekits.
    struct stat st {};
    return ::lstat(file_join(Dir(), dictable::value(record, "appname")).c_str(), &st) == 0;
}

}  // namespace basekit
