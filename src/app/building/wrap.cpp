#include "app/building/wrap.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "app/packages/env.hpp"
#include "app/packages/pkgsearch.hpp"
#include "app/packages/repository.hpp"
#include "app/project/project.hpp"
#include "embedded/app.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/stamp.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"
#include "support/treewalk.hpp"
#include "support/zipreader.hpp"
#include "support/zipwriter.hpp"

namespace wrap {

namespace {

struct Request {
    StringList patterns;  // the first is the loader script
    StringList archives;
    std::string out;
    std::string prefix;
    StringList pkgrefs;
};

Request Parse(const StringList& args) {
    Request r;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "-archive" || word == "-out" || word == "-prefix" || word == "-pkgref") {
            if (i + 1 >= args.size()) plain_error("option " + word + " needs a value");
            const std::string& value = args[++i];
            if (word == "-archive") r.archives.push_back(value);
            if (word == "-out") r.out = value;
            if (word == "-prefix") r.prefix = value;
            if (word == "-pkgref") r.pkgrefs.push_back(value);
        } else if (word == "-follow") {
            // Dependencies are always followed.
        } else {
            r.patterns.push_back(word);
        }
    }
    if (r.out.empty()) plain_error("no -out given");
    if (r.patterns.empty()) plain_error("no files to wrap");
    return r;
}

// The log of the run: what was packed, and from where.  It is written whole
// when the run ends, either way, and takes the place of the last run's.
class Log {
public:
    explicit Log(std::string path) : path_(std::move(path)) {}
    void line(const std::string& text) { text_ += text + '\n'; }
    // The log is a help to the user, never a reason for the run to fail.
    void save() const {
        try {
            replacefile(path_, text_);
        } catch (const Error&) {}
    }

private:
    std::string path_;
    std::string text_;
};

// The directories that the wrapper searches a repository for packages: the
// repository itself, its lib directory and, in a teapot, package/*/lib.  In
// tavel's own teapot, the builds for the Tcl shell's major version come first.
StringList RepositoryDirs(const StringList& repos) {
    StringList dirs;
    for (const auto& repo : repos) {
        StringList candidates{repo};
        if (os::normalize(repo) == repository::path())
            candidates = repository::shell_dirs(repository::path(), env::versionof("tclsh"));
        candidates.push_back(file_join(repo, "lib"));
        for (const auto& dir : tcl::glob(repo, {"package/*/lib"}, "d")) candidates.push_back(dir);
        for (const auto& dir : candidates)
            if (is_directory(dir)) dirs.push_back(os::normalize(dir));
    }
    return dirs;
}

// Every required package, first in the repositories, then on the Tcl shell's
// own package path, with every package that loading it brings in.  Packages
// of Tcl's own library are in every runtime already.  The shell runs in the
// root, as tclapp does.
std::vector<pkgsearch::Package> FindPackages(const Request& r, const std::string& tclsh, const std::string& root,
                                             Log& log) {
    std::vector<pkgsearch::Package> result;
    const StringList dirs = RepositoryDirs(r.archives);
    std::vector<pkgsearch::Lookup> lookups = pkgsearch::find(tclsh, dirs, r.pkgrefs, nullptr, root);
    for (std::size_t i = 0; i < lookups.size() && i < r.pkgrefs.size(); ++i) {
        // A copy that cannot serve the shell's Tcl (a build for another Tcl)
        // is never packed: the next copy on the path is looked for instead.
        StringList avoid;
        std::string passed;
        for (std::string why = pkgsearch::unusable(lookups[i]); !why.empty(); why = pkgsearch::unusable(lookups[i])) {
            const std::string& path = lookups[i].packages.front().path;
            passed += "\n    " + path + ": " + why;
            log.line("Note: passed over " + path + ": " + why);
            if (avoid.size() >= 20) break;
            avoid.push_back(path);
            lookups[i] = pkgsearch::find(tclsh, dirs, {r.pkgrefs[i]}, nullptr, root, avoid).front();
        }
        const pkgsearch::Lookup& lookup = lookups[i];
        if (!passed.empty() && (lookup.missing || !pkgsearch::unusable(lookup).empty()))
            plain_error("required package \"" + lookup.ref + "\" has no copy for Tcl " + lookup.tcl +
                        " in the repositories or on the Tcl shell's package path:" + passed);
        if (lookup.missing) {
            std::string looked;
            for (const auto& dir : lookup.looked) looked += "\n    " + dir;
            plain_error("required package \"" + lookup.ref +
                        "\" was found neither in the repositories nor on the Tcl "
                        "shell's package path; looked in:" +
                        looked);
        }
        if (lookup.placeless)
            plain_error("required package \"" + lookup.ref + "\" has no directory or module file that can be packed");
        for (const auto& note : lookup.notes) log.line("Note: " + note);
        for (const auto& p : lookup.packages)
            if (!p.own) result.push_back(p);
    }
    return result;
}

// main.tcl (starkit_main.tcl): sets up its interpreter with interp.tcl and
// starts the loader.
std::string MainScript(const std::string& loader) {
    return string_map(std::string(embedded::k_starkit_main), {{"%loader", tcl::merge({loader})}});
}

// interp.tcl (app_interp.tcl), which every interpreter of the application
// runs: the archive's lib directory and modules found first, and each packed
// package loaded from its copy, also where the interpreter's paths hold
// others (a newer copy on TCLLIBPATH or on the package path of the Tcl shell
// that runs a starkit).  `carried` holds each package packed for the
// requirements, with its versions; every package that the index of an
// archive's lib/<dir> declares is carried too.
std::string InterpScript(const std::map<std::string, StringList>& carried, const std::vector<zip::Entry>& entries) {
    StringList pairs;
    for (const auto& [name, versions] : carried) {
        pairs.push_back(name);
        pairs.push_back(tcl::merge(versions));
    }
    StringList packed;
    for (const auto& entry : entries) {
        StringList parts = split(entry.name, '/');
        if (parts.size() == 3 && parts[0] == "lib" && parts[2] == "pkgIndex.tcl") packed.push_back("lib/" + parts[1]);
    }
    return string_map(std::string(embedded::k_app_interp),
                      {{"%carried", tcl::merge({tcl::merge(pairs)})}, {"%packed", tcl::merge({tcl::merge(packed)})}});
}

// A native shared library, by the names that Tcl's `load` is given on the
// systems it runs on (libfoo.so.1 included).
bool SharedLibrary(const std::string& name) {
    std::string tail = file_tail(name);
    for (const char* ext : {".so", ".dll", ".dylib", ".sl"}) {
        std::string e = ext;
        if (tail.size() > e.size() && tail.compare(tail.size() - e.size(), e.size(), e) == 0) return true;
    }
    return tail.find(".so.") != std::string::npos;
}

// Packages with shared libraries, one line each: the package (the project's
// by its directory, a required one by name and version) and its libraries.
class NotPureTcl {
public:
    void add(const std::string& package, const std::string& library) {
        for (auto& [name, libs] : found_)
            if (name == package) {
                libs += ", " + library;
                return;
            }
        found_.emplace_back(package, library);
    }
    void check(const std::string& platform) const {
        if (found_.empty()) return;
        std::string message = "packages that are not pure Tcl cannot be wrapped for platform \"" + platform + "\":";
        for (const auto& [name, libs] : found_) message += "\n    " + name + " (" + libs + ")";
        plain_error(message);
    }

private:
    std::vector<std::pair<std::string, std::string>> found_;
};

// True when `path` is a name in `names` or a directory of one.
bool Taken(const std::set<std::string>& names, const std::string& path) {
    if (names.count(path)) return true;
    auto it = names.lower_bound(path + "/");
    return it != names.end() && starts_with(*it, path + "/");
}

// Adds the packages to `entries` and `names`: a package directory under lib/
// by its directory's name, a module under modules/ by its path below its
// module path.  A package that the project itself has in lib/<name> is the
// project's own and is not packed again.  A directory whose name is taken
// already (by the project, the basekit or another package) goes to the
// first free lib/<name>-2, lib/<name>-3 and so on.  Returns the versions of
// the packages packed, by name; several packages of one directory are packed
// once.
std::map<std::string, StringList> PlacePackages(const std::vector<pkgsearch::Package>& packages,
                                                const StringList& files, std::vector<zip::Entry>& entries,
                                                std::set<std::string>& names, const TreeWalk::Report& outside,
                                                NotPureTcl& binaries, Log& log) {
    std::map<std::string, StringList> carried;
    std::map<std::string, std::string> placed;  // directory -> where it went
    for (const auto& p : packages) {
        if (auto it = placed.find(p.path); it != placed.end()) {
            if (!it->second.empty()) carried[p.name].push_back(p.version);
            continue;
        }
        if (p.module) {
            std::string base = "modules/" + p.path.substr(p.root.size() + 1);
            if (!names.insert(base).second) {
                log.line("Package: " + p.name + " " + p.version + " from " + p.path + " is packed already as " + base);
                continue;
            }
            log.line("Package: " + p.name + " " + p.version + " from " + p.path);
            entries.push_back({base, p.path});
            carried[p.name].push_back(p.version);
            placed[p.path] = base;
            continue;
        }
        std::string own = "lib/" + p.name;
        if (std::any_of(files.begin(), files.end(), [&](const std::string& f) { return starts_with(f, own + "/"); })) {
            log.line("Package: " + p.name + " " + p.version + " is the project's own " + own);
            placed[p.path] = "";
            continue;
        }
        std::string tail = file_tail(p.path);
        std::string base = "lib/" + tail;
        for (int n = 2; Taken(names, base); ++n) base = "lib/" + tail + "-" + std::to_string(n);
        log.line("Package: " + p.name + " " + p.version + " from " + p.path +
                 (base == "lib/" + tail ? std::string() : " as " + base));
        carried[p.name].push_back(p.version);
        placed[p.path] = base;
        // Links inside an installed package may lead anywhere within it.
        TreeWalk pkg(file_dirname(p.path), p.path);
        pkg.add(tail, outside);
        for (const auto& rel : pkg.files()) {
            std::string name = base + rel.substr(tail.size());
            if (SharedLibrary(rel)) binaries.add(p.name + " " + p.version, file_join(file_dirname(p.path), rel));
            if (names.insert(name).second) entries.push_back({name, file_join(file_dirname(p.path), rel)});
        }
    }
    return carried;
}

// Stamps tavel's runtime at the start of `runtime` as carrying an application
// whose archive begins right after it, so that the executable never acts as
// a plain Tcl shell (support/stamp.hpp).  Another basekit is left as it is.
void StampApplication(std::string& runtime) {
    const std::string magic(TAVEL_STAMP_MAGIC, k_stamp_magic_size);
    std::size_t at = runtime.find(magic);
    if (at == std::string::npos || runtime.find(magic, at + 1) != std::string::npos ||
        runtime.size() - at < k_stamp_size)
        return;
    char start[17];
    std::snprintf(start, sizeof start, "%016llx", static_cast<unsigned long long>(runtime.size()));
    runtime[at + k_stamp_magic_size] = k_stamp_application;
    runtime.replace(at + k_stamp_magic_size + 1, 16, start, 16);
}

// True when the project's `require Tcl` names Tcl 9 or later.
bool RequiresTcl9() {
    if (!project::loaded()) return false;
    std::string version = project::require_version("Tcl");
    return !version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
           std::strtol(version.c_str(), nullptr, 10) >= 9;
}

}  // namespace

// Wraps the application as app() says, noting in `log` what it packs.
static void WrapInto(Log& log, const StringList& args, const std::string& root_in, const std::string& tclsh,
                     const std::string& foreign) {
    Request r = Parse(args);
    std::string root = os::normalize(root_in);
    const std::string& loader = r.patterns.front();
    log.line("Wrapping " + loader + " with tavel's own wrapper");
    if (!is_regular_file(file_join(root, loader))) plain_error("no such file \"" + loader + "\"");

    // A link in the tree counts only when it leads to something inside it.
    auto outside = [&log](const std::string& rel, TreeWalk::Skip why) {
        if (why == TreeWalk::Skip::Outside) log.line("Skipped: " + rel + " (a link that leads out of the project)");
    };
    TreeWalk tree(root, root);
    for (const auto& pattern : r.patterns) {
        StringList matches = tcl::glob(root, {pattern});
        tcl::dictionary_sort(matches);
        for (const auto& match : matches) tree.add(match.substr(root.size() + 1), outside);
    }
    const std::vector<std::string>& files = tree.files();

    TempDir tmp("tavel-wrap");
    std::vector<pkgsearch::Package> packages = FindPackages(r, tclsh, root, log);

    // The basekit's own entries (Tcl's library) go in unless the project has
    // a file of the same name; no package takes their place.
    zip::Contents kit;
    if (!r.prefix.empty()) {
        log.line("Basekit: " + r.prefix);
        try {
            kit = zip::read_raw(r.prefix);
        } catch (const Error& e) {
            plain_error("the basekit cannot be used by tavel's own wrapper: " + e.message());
        }
    }

    std::string main_file = file_join(tmp.path(), "main.tcl"), interp_file = file_join(tmp.path(), "interp.tcl");
    std::vector<zip::Entry> entries{{"main.tcl", main_file}, {"interp.tcl", interp_file}};
    std::set<std::string> names{"main.tcl", "interp.tcl"};
    // A standalone executable names its main window for the application
    // (the loader bin/<app>.tcl), which tavel's Tk runtime reads from here.
    if (!r.prefix.empty()) {
        std::string appname_file = file_join(tmp.path(), "appname");
        writefile(appname_file, file_rootname(file_tail(loader)) + "\n");
        entries.push_back({"appname", appname_file});
        names.insert("appname");
    }
    NotPureTcl binaries;
    for (const auto& rel : files) {
        log.line("File: " + rel);
        StringList parts = split(rel, '/');
        if (parts.size() > 2 && parts[0] == "lib" && SharedLibrary(rel)) binaries.add("lib/" + parts[1], rel);
        entries.push_back({rel, file_join(root, rel)});
        names.insert(rel);
    }
    std::set<std::string> taken = names;
    for (const auto& entry : kit.entries) taken.insert(entry.name);
    std::map<std::string, StringList> carried = PlacePackages(packages, files, entries, taken, outside, binaries, log);
    if (!foreign.empty()) binaries.check(foreign);
    writefile(main_file, MainScript(loader));
    writefile(interp_file, InterpScript(carried, entries));

    zip::Options options;
    options.fixed_time = source_date_epoch();
    options.mode = 0777;
    if (!r.prefix.empty()) {
        options.prefix = std::move(kit.prefix);
        StampApplication(options.prefix);
        for (auto& entry : kit.entries)
            if (!names.count(entry.name)) options.carried.push_back(std::move(entry));
    } else {
        options.prefix = kit_header(file_rootname(file_tail(loader)), RequiresTcl9());
    }
    std::size_t count = zip::write(r.out, entries, options);
    log.line("Wrote " + r.out + ": " + std::to_string(count) + " entries");
}

void app(const StringList& args, const std::string& root_in, const std::string& tclsh, const std::string& logpath,
         const std::string& foreign) {
    Log log(logpath);
    try {
        WrapInto(log, args, root_in, tclsh, foreign);
    } catch (const Error& e) {
        // The console sends the user here for the details: the failure ends
        // the log, on lines of its own.
        log.line("Error: " + e.message());
        log.save();
        throw;
    }
    log.save();
}

}  // namespace wrap
