#include "app/project/project.hpp"

#include "app/project/projectfile.hpp"
#include "app/settings/appdata.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/tcl.hpp"

namespace project {

//-------------------------------------------------------------------------
// Metadata

namespace {

// Shown when the project file names no home page.
const char* const k_default_homepage = "http://home.page.url";

template <typename T>
const T* Find(const std::vector<T>& items, const std::unordered_map<std::string, size_t>& index,
              const std::string& name) {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &items[it->second];
}

std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

Metadata::Metadata() : homepage(k_default_homepage) { add_require({.name = "Tcl", .version = "8.6"}); }

const App* Metadata::app(const std::string& name) const { return Find(apps_, app_index_, name); }
const Require* Metadata::require(const std::string& name) const {
    return Find(requirements_, require_index_, name);
}
const Dist* Metadata::dist(const std::string& name) const { return Find(dists_, dist_index_, name); }

void Metadata::add_app(App app) {
    auto [it, added] = app_index_.try_emplace(app.name, apps_.size());
    if (!added) {
        apps_[it->second] = std::move(app);
        return;
    }
    declared_.emplace_back(Kind::App, apps_.size());
    apps_.push_back(std::move(app));
}

void Metadata::add_provide(const std::string& name) {
    if (provide_index_.try_emplace(name, provides_.size()).second) provides_.push_back(name);
}

void Metadata::add_require(Require req) {
    auto [it, added] = require_index_.try_emplace(req.name, requirements_.size());
    if (!added) {
        requirements_[it->second] = std::move(req);
        return;
    }
    // Tcl's keys stand among the fixed ones.
    if (!requirements_.empty()) declared_.emplace_back(Kind::Require, requirements_.size());
    requirements_.push_back(std::move(req));
}

bool Metadata::add_dist(Dist dist) {
    if (!dist_index_.try_emplace(dist.name, dists_.size()).second) return false;
    declared_.emplace_back(Kind::Dist, dists_.size());
    dists_.push_back(std::move(dist));
    return true;
}

std::vector<std::pair<std::string, std::string>> Metadata::flat() const {
    auto names = [](const auto& items) {
        StringList out;
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(item.name);
        return tcl::merge(out);
    };
    const Require& tcl = requirements_.front();
    std::vector<std::pair<std::string, std::string>> out{
        {"project", project},
        {"version", version},
        {"description", description},
        {"homepage", homepage},
        {"apps", names(apps_)},
        {"provides", tcl::merge(provides_)},
        {"requires", names(requirements_)},
        {"version-Tcl", tcl.version},
        {"local-Tcl", Flag(tcl.local)},
        {"dists", names(dists_)},
    };
    out.reserve(out.size() + 2 * declared_.size());
    for (const auto& [kind, i] : declared_) {
        switch (kind) {
            case Kind::App:
                out.emplace_back("exetype-" + apps_[i].name, apps_[i].exetype);
                out.emplace_back("gui-" + apps_[i].name, Flag(apps_[i].gui));
                break;
            case Kind::Require:
                out.emplace_back("version-" + requirements_[i].name, requirements_[i].version);
                out.emplace_back("local-" + requirements_[i].name, Flag(requirements_[i].local));
                break;
            case Kind::Dist: out.emplace_back("distpat-" + dists_[i].name, dists_[i].patterns); break;
        }
    }
    return out;
}

//-------------------------------------------------------------------------
// The model of this run

namespace {

struct State {
    std::optional<bool> intree;
    std::string root;
    Metadata meta;
    bool loaded = false;
};

State& S() {
    static State s;
    return s;
}

void RequireRoot() { precond(!S().root.empty(), "No project root is known"); }

}  // namespace

bool findroot() {
    State& s = S();
    if (s.intree) return *s.intree;
    s.intree = false;
    std::string dir = os::pwd();
    while (true) {
        if (file_exists(file_join(dir, k_project_file))) {
            s.root = dir;
            s.intree = true;
            break;
        }
        std::string parent = file_dirname(dir);
        if (parent == dir) break;
        dir = parent;
    }
    return *s.intree;
}

bool intree() { return S().intree.value_or(false); }

void newroot(const std::string& rootdir) {
    State& s = S();
    precond(!intree(), "newroot called inside a project tree");
    std::string dir = rootdir;
    if (dir.empty() || dir[0] != '/') dir = file_join(os::pwd(), dir);
    make_directories(dir);
    os::cd(dir);
    s.root = dir;
    s.intree = true;
}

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

std::string taveldir(const StringList& parts) {
    std::string dir = root({".tavel"});
    make_directories(dir);
    if (parts.empty()) return dir;
    StringList all{dir};
    all.insert(all.end(), parts.begin(), parts.end());
    return os::normalize(file_join(all));
}

StringList libpath() { return {root({"lib"})}; }

const Metadata& meta() { return S().meta; }
std::vector<std::pair<std::string, std::string>> metadata() { return meta().flat(); }

std::string name() { return meta().project; }
std::string version() { return meta().version; }
std::string description() { return meta().description; }
std::string homepage() { return meta().homepage; }
std::string header() { return name() + " " + version() + ": " + description(); }
bool gotinfo() { return !name().empty(); }
bool gotapp() { return !meta().apps().empty(); }

StringList app_names() {
    StringList out;
    for (const auto& app : meta().apps()) out.push_back(app.name);
    return out;
}
std::string app_loader(const std::string& app) { return root({"bin", app + ".tcl"}); }
std::string app_exetype(const std::string& app) {
    const App* a = meta().app(app);
    return a ? a->exetype : std::string();
}
bool app_gui(const std::string& app) {
    const App* a = meta().app(app);
    return a && a->gui;
}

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

StringList dist_names() {
    StringList out;
    for (const auto& d : meta().dists()) out.push_back(d.name);
    return out;
}
std::string dist_patterns(const std::string& name) {
    const Dist* d = meta().dist(name);
    return d ? d->patterns : std::string();
}

std::string dist_expand(const std::string& name, const std::string& plat) {
    return replace_all(name, "%platform", plat.empty() ? platform::identify() : plat);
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
    S().loaded = true;
}

void reload() {
    precond(S().loaded, "reload called before loadinfo");
    S().meta = ReadProjectFile();
}

bool loaded() { return S().loaded; }

}  // namespace project
