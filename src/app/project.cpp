/*
 * Locates a project's root directory, evaluates its project file as a Tcl script and answers
 * questions about what the file declared. One process-wide state holds the root and the metadata:
 * findroot or newroot must set the root first, then loadinfo runs once to fill the metadata that
 * the accessors read. The script's six commands validate their arguments and write flat string
 * keys into a metadata object that parse owns, and loadinfo copies the result into the shared
 * state. The version functions at the end check the version strings and requirements that those
 * commands accept.
 */
#include "app/project.hpp"

#include <map>

#include "app/env.hpp"
#include "app/prepare.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/platform.hpp"
#include "support/smartinterp.hpp"
#include "support/tcl.hpp"

namespace project {

namespace {

// Shown when the project file names no home page.
const char* const k_default_homepage = "http://home.page.url";

// The metadata keeps its keys in the order they were first set, so that the
// same project file always yields the same generated text.
class Metadata {
public:
    Metadata() { Reset(); }

    // The order of these calls fixes where the ten standard keys stand in pairs(); keys set later
    // follow them. Both containers are cleared together because index_ holds positions in pairs_.
    void Reset() {
        pairs_.clear();
        index_.clear();
        set("project", "");
        set("version", "");
        set("description", "");
        set("homepage", k_default_homepage);
        set("apps", "");
        set("provides", "");
        set("requires", "Tcl");
        set("version-Tcl", "8.6");
        set("local-Tcl", "0");
        set("dists", "");
    }

    // A known key is overwritten in its old place, so a later value never moves it. Setting
    // "version" after Reset, for example, changes the second pair and leaves the order alone.
    // Single pairs are never erased, which keeps the stored positions valid.
    void set(const std::string& key, const std::string& value) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            index_[key] = pairs_.size();
            pairs_.emplace_back(key, value);
        } else {
            pairs_[it->second].second = value;
        }
    }

    // An unknown key reads as the empty string, so callers cannot tell it from a key that was set
    // to "".
    std::string get(const std::string& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? std::string() : pairs_[it->second].second;
    }

    StringList list(const std::string& key) const { return tcl::split(get(key)); }

    // Appends `item` to the list held in `key` unless it is there already.
    void ladd_to(const std::string& key, const std::string& item) {
        StringList l = list(key);
        ladd(l, {item});
        set(key, tcl::merge(l));
    }

    const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, size_t> index_;
};

struct State {
    // Empty until findroot or newroot has run; "0" records a search that found nothing, so that it
    // isn't repeated.
    std::string intree;  // "", "0" or "1"
    std::string root;
    Metadata meta;
    bool loaded = false;
};

State& S() {
    static State s;
    return s;
}

// The metadata that the project-file commands fill while a file is read.
Metadata* g_filling = nullptr;

// The command handlers are plain functions without a context argument, so they reach the metadata
// through this pointer. It is set only while parse runs, and a handler called at any other time
// trips the assertion.
Metadata& Filling() {
    TAVEL_ASSERT(g_filling != nullptr);
    return *g_filling;
}

void RequireRoot() { precond(!S().root.empty(), "No project root is known"); }


// project project version description
std::string ProjectCmd(const StringList& args) {
    Metadata& m = Filling();
    // The name doubles as the mark that a statement was seen. All three values are prepared below
    // before the first one is stored, so a rejected statement leaves the metadata as it was.
    if (!m.get("project").empty()) throw Error({"SYNTAX"}, "Multiple \"project\" statements in file");
    std::string name = args[0], ver = args[1], desc = args[2];
    prepare("project", name, {prep::required(), prep::file()});
    prepare("version", ver, {prep::type(version::validate)});
    prepare("description", desc, {prep::required(), prep::tighten()});
    m.set("project", name);
    m.set("version", ver);
    m.set("description", desc);
    return {};
}

// homepage url
std::string HomepageCmd(const StringList& args) {
    Filling().set("homepage", trim(args[0]));
    return {};
}

// app name ?options...?
std::string AppCmd(const StringList& args) {
    // Skipping the first argument relies on the minimum arity of 1 given at registration in parse.
    StringList opts(args.begin() + 1, args.end());
    std::string gui = "0", exetype = "kit";
    foroption(
        opts,
        {{"-gui", [&] { gui = "1"; }},
         {"-exetype",
          [&] {
              // Takes the option's value off the same list that foroption is working through, so
              // the value isn't read as the next option.
              exetype = lshift(opts);
              prepare("exetype", exetype, {prep::oneof({"kit", "exe"})});
          }}},
        true);
    std::string name = args[0];
    prepare("name", name, {prep::required(), prep::file()});
    Metadata& m = Filling();
    // Repeating an app keeps its one place in "apps" but replaces both settings: "app foo -gui"
    // followed by "app foo" leaves foo with gui 0 and exetype kit.
    m.ladd_to("apps", name);
    m.set("exetype-" + name, exetype);
    m.set("gui-" + name, gui);
    return {};
}

// provide name
std::string ProvideCmd(const StringList& args) {
    std::string name = args[0];
    prepare("name", name, {prep::required(), prep::file()});
    Filling().ladd_to("provides", name);
    return {};
}

// require name version ?options?
std::string RequireCmd(const StringList& args) {
    StringList opts(args.begin() + 2, args.end());
    std::string local = "0";
    foroption(opts, {{"-local", [&] { local = "1"; }}}, true);
    std::string name = args[0], ver = args[1];
    prepare("name", name, {prep::required()});
    prepare("version", ver, {prep::type(version::rqmt_validate)});
    Metadata& m = Filling();
    // "Tcl" is in this list from the start, so "require Tcl 8.5" changes version-Tcl from 8.6 to
    // 8.5 without adding or moving an entry.
    m.ladd_to("requires", name);
    m.set("version-" + name, ver);
    m.set("local-" + name, local);
    return {};
}

// dist name patterns
std::string DistCmd(const StringList& args) {
    std::string name = args[0];
    prepare("name", name, {prep::required()});
    // The file-name check applies to the expanded name, while the name stored below keeps its
    // %platform placeholder so that it can be expanded for another platform later.
    std::string testname = dist_expand(name);
    prepare("testname", testname, {prep::file()});
    Metadata& m = Filling();
    if (contains(m.list("dists"), name)) throw Error({"SYNTAX"}, "Duplicate distribution: \"" + name + "\"");
    m.ladd_to("dists", name);
    m.set("distpat-" + name, args[1]);
    return {};
}

// Tells mistakes in the project file from other failures by error code. Besides the three
// application codes, an unknown command and a wrong argument count qualify, since a misspelt or
// incomplete statement raises those. parse rethrows everything else unchanged.
bool IsProjectFileError(const Error& e) {
    const StringList& c = e.code();
    if (e.is("INVALID") || e.is("SYNTAX") || e.is("USER")) return true;
    if (c.size() >= 3 && c[0] == "TCL" && c[1] == "LOOKUP" && c[2] == "COMMAND") return true;
    if (c.size() >= 2 && c[0] == "TCL" && c[1] == "WRONGARGS") return true;
    return false;
}

}  // namespace

// Searches upwards from the working directory and remembers the answer, even a negative one, so a
// later change of directory has no effect on it. Started in /a/b/c with the project file in /a, it
// tests /a/b/c, /a/b and /a, then keeps /a as the root.
bool findroot() {
    State& s = S();
    if (!s.intree.empty()) return s.intree == "1";
    s.intree = "0";
    std::string dir = os::pwd();
    while (true) {
        if (file_exists(file_join(dir, k_project_file))) {
            s.root = dir;
            s.intree = "1";
            break;
        }
        std::string parent = file_dirname(dir);
        // The top directory is its own parent; without this test the loop would never end there.
        if (parent == dir) break;
        dir = parent;
    }
    return s.intree == "1";
}

// Also false before findroot has run, because this function doesn't search by itself.
bool intree() { return S().intree == "1"; }

// Allowed before findroot or after it found nothing. It moves the whole process into the new
// directory, so relative paths used afterwards resolve there.
void newroot(const std::string& rootdir) {
    State& s = S();
    precond(s.intree != "1", "newroot called inside a project tree");
    std::string dir = rootdir;
    // A relative path must be made absolute before the cd below, or the stored root would depend
    // on the working directory.
    if (dir.empty() || dir[0] != '/') dir = file_join(os::pwd(), dir);
    make_directories(dir);
    os::cd(dir);
    s.root = dir;
    s.intree = "1";
}

// Without parts the root comes back exactly as stored; with parts the joined path is normalised.
std::string root(const StringList& parts) {
    RequireRoot();
    if (parts.empty()) return S().root;
    StringList all{S().root};
    all.insert(all.end(), parts.begin(), parts.end());
    return os::normalize(file_join(all));
}

StringList glob(const StringList& parts) {
    RequireRoot();
    // Only the parts are a pattern: the root may hold [, { or * in its own name.
    StringList out;
    for (const auto& m : tcl::glob(S().root, {file_join(parts)})) out.push_back(os::normalize(m));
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

// Creates .tavel on each call if need be, but not the directories named in the parts; those are
// left to the caller.
std::string taveldir(const StringList& parts) {
    std::string dir = root({".tavel"});
    make_directories(dir);
    if (parts.empty()) return dir;
    StringList all{dir};
    all.insert(all.end(), parts.begin(), parts.end());
    return os::normalize(file_join(all));
}

StringList libpath() { return {root({"lib"})}; }

std::vector<std::pair<std::string, std::string>> metadata() { return S().meta.pairs(); }

std::string name() { return S().meta.get("project"); }
std::string version() { return S().meta.get("version"); }
std::string description() { return S().meta.get("description"); }
std::string homepage() { return S().meta.get("homepage"); }
std::string header() { return name() + " " + version() + ": " + description(); }
// A project counts as known once it has a name, so this is false until loadinfo has copied the
// metadata.
bool gotinfo() { return !name().empty(); }
bool gotapp() { return !app_names().empty(); }

StringList app_names() { return S().meta.list("apps"); }
std::string app_loader(const std::string& app) { return root({"bin", app + ".tcl"}); }
std::string app_exetype(const std::string& app) { return S().meta.get("exetype-" + app); }
bool app_gui(const std::string& app) { return S().meta.get("gui-" + app) == "1"; }

// A kit ignores the requested platform: app foo at version 1.2 gives foo-1.2.kit. An exe for
// win32-ix86 gives foo-1.2-win32-ix86.exe, and with an empty platform the current one is used.
// Asking for platform "tcl" yields the .kit name even for an exe.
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

StringList provide_names() { return S().meta.list("provides"); }
std::string provide_zipfile(const std::string& lib) { return "package-" + lib + "-" + version() + "-tcl.zip"; }

// Tcl and Tk are left out unless all is true; Tcl is otherwise present even when the project file
// never requires it.
StringList require_names(bool all) {
    StringList names = S().meta.list("requires");
    if (!all) ldelete(names, {"Tcl", "Tk"});
    return names;
}
std::string require_version(const std::string& pkg) { return S().meta.get("version-" + pkg); }
bool require_local(const std::string& pkg) { return S().meta.get("local-" + pkg) == "1"; }

StringList dist_names() { return S().meta.list("dists"); }
std::string dist_patterns(const std::string& name) { return S().meta.get("distpat-" + name); }

std::string dist_expand(const std::string& name, const std::string& plat) {
    return replace_all(name, "%platform", plat.empty() ? platform::identify() : plat);
}

// Works on its own metadata and returns the pairs, so a script that fails halfway leaves the
// shared state untouched.
std::vector<std::pair<std::string, std::string>> parse(const std::string& script) {
    Metadata meta;
    g_filling = &meta;
    // Clears the pointer on every way out, exceptions included; it would otherwise dangle once
    // meta is gone.
    struct Done {
        ~Done() { g_filling = nullptr; }
    } done;
    SmartInterp interp("none");
    interp.smartalias({"project"}, "project version description", Arity::exactly(3), ProjectCmd);
    interp.smartalias({"homepage"}, "url", Arity::exactly(1), HomepageCmd);
    interp.smartalias({"app"}, "name ?options...?", Arity::at_least(1), AppCmd);
    interp.smartalias({"provide"}, "name", Arity::exactly(1), ProvideCmd);
    interp.smartalias({"require"}, "name version ?options?", Arity::at_least(2), RequireCmd);
    interp.smartalias({"dist"}, "name patterns", Arity::exactly(2), DistCmd);
    try {
        interp.eval(script);
    } catch (const Error& e) {
        if (IsProjectFileError(e)) fatal(std::string("Error in ") + k_project_file + ": " + e.message());
        throw;
    }
    return meta.pairs();
}

void loadinfo() {
    precond(intree(), "loadinfo called outside a project tree");
    precond(!S().loaded, "loadinfo called twice");
    auto pairs = parse(readfile(root({k_project_file})));
    // The shared metadata already holds the ten standard keys in the same order, so copying pair
    // by pair preserves the order that parse produced.
    for (const auto& [k, v] : pairs) S().meta.set(k, v);
    if (!gotinfo()) {
        fatal(outdent(R"(
            The project.tavel file doesn't define a project.
            Please add a "project" statement.
        )"));
    }
    // Set only after the project name is confirmed, so a failed load doesn't count as loaded.
    S().loaded = true;
    check();
}

// Prints warnings about the Tcl shell and returns normally after a missing or unsuitable one. It
// reads the required Tcl version, so the metadata must be filled first.
void check() {
    std::string tclsh = env::pathto("tclsh");
    if (tclsh.empty()) {
        print(outdent(R"(
            WARNING: Tavel cannot find the platform tclsh; it isn't
            on the PATH.  Please install ActiveTcl, or identify the
            correct tclsh using 'tavel config helper.tclsh'.
        )"));
        print("");
        return;
    }
    // The shell's version comes from running it, the slowest step of a project
    // run; the warnings take their place in the output once it is known.
    print_deferred([] {
        // The closure captures nothing and reads the shared metadata when it runs, which may be
        // later than this call. An empty result means that there is nothing to warn about.
        std::string ver = env::versionof("tclsh");
        if (ver.empty()) {
            return std::string(
                "WARNING: Tavel cannot identify the version of the \n"
                "current tclsh.  This implies that Tavel cannot execute\n"
                "it.  Please verify that the tclsh is working properly.\n\n");
        }
        std::string reqver = require_version("Tcl");
        if (tcl::vsatisfies(ver, {reqver})) return std::string();
        return "WARNING: Your project requires Tcl " + reqver + ", but the current\n"
               "tclsh is for Tcl " + ver + ".  Please change your requirement,\n"
               "or install the desired version of Tcl.\n\n";
    });
}

bool loaded() { return S().loaded; }

}  // namespace project

namespace version {

namespace {

// "8.6b1" has three runs and passes. "8a1.2" fails because a separator follows the run after the
// letter, "8." fails on its empty last run, and "8" fails for having one component.
bool ValidVersion(const std::string& v) {
    // Two or more digit runs separated by "."; only the last separator may be "a" or "b".
    size_t components = 0, i = 0;
    bool last_was_letter = false;
    while (true) {
        size_t start = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == start) return false;
        ++components;
        if (i == v.size()) break;
        if (last_was_letter) return false;
        char sep = v[i];
        if (sep == 'a' || sep == 'b') {
            last_was_letter = true;
        } else if (sep != '.') {
            return false;
        }
        ++i;
    }
    return components >= 2;
}

}  // namespace

std::string validate(const std::string& v) {
    if (!ValidVersion(v)) invalid("Invalid version string: \"" + v + "\"");
    return v;
}

// Accepts three forms: "8.5", the open-ended "8.5-" and the range "8.5-8.7". A missing lower
// bound, as in "-8.7", fails in validate, and a second hyphen is rejected here. The order of the
// two bounds isn't checked.
std::string rqmt_validate(const std::string& rqmt) {
    StringList parts = split(rqmt, '-');
    if (parts.size() == 1) return validate(rqmt);
    if (parts.size() > 2) invalid("Invalid version requirement: \"" + rqmt + "\"");
    if (parts[1].empty()) return validate(parts[0]) + "-";
    return validate(parts[0]) + "-" + validate(parts[1]);
}

}  // namespace version
