/*
 * Holds the one project model of a run: where the project tree stands and what its project file
 * declares. findroot or newroot settles the root, loadinfo then reads the project file, and reload
 * may replace the records afterwards. Most other functions answer from that shared state or build
 * paths below the root. Before loadinfo the records are those of an empty Metadata, so names and
 * versions come back empty instead of failing.
 */
#include "app/project/project.hpp"

#include <limits.h>
#include <stdlib.h>

#include <optional>

#include "app/project/projectfile.hpp"
#include "app/settings/appdata.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"

namespace project {

//-------------------------------------------------------------------------
// The model of this run

namespace {

struct State {
    // Unset until findroot or newroot has run; after that findroot returns the kept answer without
    // searching again.
    std::optional<bool> intree;
    std::string root;
    std::string real_root;  // the root's real path, once it is looked up
    Metadata meta;
    bool loaded = false;
};

// Built at the first call, so it does not depend on the order in which static objects of different
// files are initialised.
State& S() {
    static State s;
    return s;
}

void RequireRoot() { precond(!S().root.empty(), "No project root is known"); }

// The root with the components, normalised.  The root's own real path is
// looked up once in a run, not again for every path in the tree; while the
// root cannot be resolved (it is gone), every path takes the long way.
std::string InRoot(const StringList& parts) {
    State& s = S();
    // A failed lookup leaves real_root empty, so the next call tries again.
    if (s.real_root.empty()) {
        char buf[PATH_MAX];
        if (::realpath(s.root.c_str(), buf) != nullptr) s.real_root = buf;
    }
    if (!s.real_root.empty()) return os::normalize_in(s.real_root, parts);
    StringList all{s.root};
    all.insert(all.end(), parts.begin(), parts.end());
    return os::normalize(file_join(all));
}

}  // namespace

// Climbs from the working directory until a directory holds the project file. Started in /w/p/src
// with the file in /w/p, it looks in /w/p/src, then in /w/p, and stops there with /w/p as the
// root.
bool findroot() {
    State& s = S();
    if (s.intree) return *s.intree;
    // Set before the search, so that running out of parents leaves "no" as the kept answer.
    s.intree = false;
    std::string dir = os::pwd();
    while (true) {
        if (file_exists(file_join(dir, k_project_file))) {
            s.root = dir;
            s.intree = true;
            break;
        }
        std::string parent = file_dirname(dir);
        // A directory that is its own parent is the top of the file system; without this test the
        // loop would not end.
        if (parent == dir) break;
        dir = parent;
    }
    return *s.intree;
}

// Does not search: false also when findroot has not run yet.
bool intree() { return S().intree.value_or(false); }

void newroot(const std::string& rootdir) {
    State& s = S();
    precond(!intree(), "newroot called inside a project tree");
    std::string dir = rootdir;
    // A relative path must be made absolute before the cd below, since it is meant from the old
    // working directory.
    if (dir.empty() || dir[0] != '/') dir = file_join(os::pwd(), dir);
    make_directories(dir);
    os::cd(dir);
    s.root = dir;
    // InRoot fills this again for the new root; a value kept from before would send paths to the
    // old place.
    s.real_root.clear();
    s.intree = true;
}

std::string root(const StringList& parts) {
    RequireRoot();
    if (parts.empty()) return S().root;
    return InRoot(parts);
}

StringList glob(const StringList& parts) {
    RequireRoot();
    // Only the parts are a pattern: the root may hold [, { or * in its own name.
    StringList out;
    // A root of "/" already ends in a slash, and a second one would match no result. With the root
    // /w/p, the match /w/p/src/a.tcl is cut to src/a.tcl and handed to InRoot.
    const std::string prefix = S().root == "/" ? "/" : S().root + "/";
    for (const auto& m : tcl::glob(S().root, {file_join(parts)}))
        out.push_back(starts_with(m, prefix) ? InRoot({m.substr(prefix.size())}) : os::normalize(m));
    return out;
}

StringList globfiles(const StringList& parts) {
    StringList out;
    for (const auto& p : glob(parts))
        if (is_regular_file(p)) out.push_back(p);
    return out;
}

StringList globdirs(const StringList& parts) {
    StringList out;
    for (const auto& p : glob(parts))
        if (is_directory(p)) out.push_back(p);
    return out;
}

// Each call makes sure that .tavel itself exists; directories named in `parts` are not created,
// which is left to the caller.
std::string taveldir(const StringList& parts) {
    std::string dir = root({".tavel"});
    // A tree its user may not write (someone else's checkout) is the user's
    // to mend.
    fatal_on({tier::k_posix}, "Cannot keep the project's working files: ", [&] { make_directories(dir); });
    if (parts.empty()) return dir;
    StringList all{".tavel"};
    all.insert(all.end(), parts.begin(), parts.end());
    return InRoot(all);
}

StringList libpath() { return {root({"lib"})}; }

// The reference stays good across reload, which assigns to the same object, but pointers to single
// records taken from it do not.
const Metadata& meta() { return S().meta; }
std::vector<std::pair<std::string, std::string>> metadata() { return meta().flat(); }

std::string name() { return meta().project; }
std::string version() { return meta().version; }
std::string description() { return meta().description; }
std::string homepage() { return meta().homepage; }
std::string header() { return name() + " " + version() + ": " + description(); }
// ReadProjectFile refuses a file without a project name, so an empty name means that no file has
// been loaded.
bool gotinfo() { return !name().empty(); }
bool gotapp() { return !meta().apps().empty(); }

StringList app_names() {
    StringList out;
    for (const auto& app : meta().apps()) out.push_back(app.name);
    return out;
}
std::string app_loader(const std::string& app) { return root({"bin", app + ".tcl"}); }
// An unknown app gives an empty type, which app_exename then treats like any type other than
// "kit".
std::string app_exetype(const std::string& app) {
    const App* a = meta().app(app);
    return a ? a->exetype : std::string();
}
bool app_gui(const std::string& app) {
    const App* a = meta().app(app);
    return a && a->gui;
}

// For app "hello" at version 1.2, a kit is hello-1.2.kit whatever `plat` says. An exe is
// hello-1.2-win32-ix86.exe for win32-ix86 and hello-1.2-linux-x86_64 for linux-x86_64. Asking for
// platform "tcl" gives the .kit name for an exe app too.
std::string app_exename(const std::string& app, const std::string& plat) {
    std::string platform = plat;
    if (app_exetype(app) == "kit") {
        platform = "tcl";
    } else if (platform.empty()) {
        platform = platform::identify();
    }
    std::string base = app + "-" + version();
    if (platform == "tcl") return base + ".kit";
    std::string exe = base + "-" + platform;
    if (tcl::string_match("win32-*", platform)) exe += ".exe";
    return exe;
}

StringList provide_names() { return meta().provides(); }
std::string provide_zipfile(const std::string& lib) { return "package-" + lib + "-" + version() + "-tcl.zip"; }

// Without `all`, Tcl and Tk are left out and the other names keep their declared order.
StringList require_names(bool all) {
    StringList out;
    for (const auto& req : meta().requirements())
        if (all || (req.name != "Tcl" && req.name != "Tk")) out.push_back(req.name);
    return out;
}
std::string require_version(const std::string& pkg) {
    const Require* r = meta().require(pkg);
    return r ? r->version : std::string();
}
bool require_local(const std::string& pkg) {
    const Require* r = meta().require(pkg);
    return r && r->local;
}

// False for a package that is not required at all as well as for the Tcl entry that Metadata adds
// by itself.
bool require_stated(const std::string& pkg) {
    const Require* r = meta().require(pkg);
    return r && r->stated;
}

StringList dist_names() {
    StringList out;
    for (const auto& d : meta().dists()) out.push_back(d.name);
    return out;
}
std::string dist_patterns(const std::string& name) {
    const Dist* d = meta().dist(name);
    return d ? d->patterns : std::string();
}
// The patterns are stored as written, so a malformed list, such as one with an unbalanced brace,
// comes to light here and not when the file is loaded.
StringList dist_pattern_list(const std::string& name) {
    return fatal_on(Tiers::any(), "The patterns of distribution \"" + name + "\" are no Tcl list: ", [&] {
        return tcl::split(dist_patterns(name));
    });
}

namespace {

Metadata ReadProjectFile() {
    // A pipe would block the run and a device would never end: only a
    // regular file (or a link to one) is read.
    std::string path = root({k_project_file});
    if (!is_regular_file(path)) {
        fatal(std::string("Error in ") + k_project_file + ": couldn't read \"" + path + "\": not a regular file");
    }
    Metadata m = parse_file(path, appdata::path({"temp", "projects.cache"}));
    // Checked here so that loadinfo and reload both refuse such a file.
    if (m.project.empty()) {
        fatal(outdent(R"(
            The project.tavel file doesn't define a project.
            Please add a "project" statement.
        )"));
    }
    return m;
}

}  // namespace

void loadinfo() {
    precond(intree(), "loadinfo called outside a project tree");
    precond(!S().loaded, "loadinfo called twice");
    S().meta = ReadProjectFile();
    // Set last: when the read throws, the model still counts as not loaded.
    S().loaded = true;
}

void reload() {
    precond(S().loaded, "reload called before loadinfo");
    // The file is read in full before the assignment, so a read that throws leaves the earlier
    // records in place.
    S().meta = ReadProjectFile();
}

bool loaded() { return S().loaded; }

}  // namespace project
