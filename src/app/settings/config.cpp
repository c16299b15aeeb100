#include "app/settings/config.hpp"

#include <iterator>
#include <memory>

#include "app/settings/appdata.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/parmset.hpp"
#include "support/tcl.hpp"

namespace config {

namespace {

// The helper paths, in the order they are defined.
constexpr const char* k_parameters[] = {
    "helper.tclsh",      "helper.teacup",      "helper.tkcon",      "helper.tclapp",
    "helper.teapot-pkg", "helper.basekit.tcl", "helper.basekit.tk",
};

// Where the built-in package manager looks for packages first: a Tcl list of
// directories, kept as written.
std::string DirectoryList(const std::string& value) {
    try {
        tcl::split(value);
    } catch (const Error& e) {
        throw Error(tier::k_invalid, "not a Tcl list of directories: " + e.message());
    }
    return value;
}

}  // namespace

StringList parameter_names() {
    StringList names(std::begin(k_parameters), std::end(k_parameters));
    names.push_back(k_package_sources);
    names.push_back(k_project_tclsh);
    return names;
}

bool is_project_parameter(const std::string& name) { return starts_with(name, "project."); }

namespace {

struct Store {
    ParmSet parms;
    std::string file;
    // The project tree's own parameters, read when first asked for.
    ParmSet project;
    std::string project_file;
    bool project_loaded = false;
};

std::unique_ptr<Store>& Current() {
    static std::unique_ptr<Store> store;
    return store;
}

// An empty set stands in before init, so that lookups find nothing defined.
const ParmSet& Parms() {
    static const ParmSet k_empty;
    const auto& store = Current();
    return store ? store->parms : k_empty;
}

Store& Required() {
    auto& store = Current();
    precond(store != nullptr, "The configuration has not been initialised");
    return *store;
}

// What to do about a file that cannot be read as parm lines.
const char* const k_bad_file_hint =
    "Correct the file (each line reads \"parm <name> <value>\") or remove it;\n"
    "\"tavel config set\" writes a new one.";

// The project tree's file is part of the tree, which may be someone else's:
// only a regular file is read, and one that does not evaluate stops the run
// with its own name, never as an unexpected error.
void LoadProject(Store& store) {
    store.project.clear();
    if (!is_regular_file(store.project_file)) return;
    fatal_on(
        Tiers::any(),
        [&](const Error& e) {
            // Its bad-file message names the file already.
            return e.is(tier::k_parmset_badfile) ? e.message() + "\n" + k_bad_file_hint
                                                 : "Error in " + store.project_file + ": " + e.message();
        },
        [&] { store.project.load(store.project_file, true); });
}

// The project set, loaded; an empty one stands in outside a tree.
const ParmSet& ProjectParms() {
    static const ParmSet k_empty;
    auto& store = Current();
    if (!store || store->project_file.empty()) return k_empty;
    if (!store->project_loaded) {
        store->project_loaded = true;
        LoadProject(*store);
    }
    return store->project;
}

const ParmSet& SetOf(const std::string& name) { return is_project_parameter(name) ? ProjectParms() : Parms(); }

Store& RequiredProject() {
    Store& store = Required();
    precond(!store.project_file.empty(), "No project tree's configuration is known");
    return store;
}

}  // namespace

void init(const std::string& project_file) {
    auto store = std::make_unique<Store>();
    for (const auto& name : k_parameters) store->parms.define(name, parmset::string_type(), "");
    store->parms.define(k_package_sources, DirectoryList, "");
    store->project_file = project_file;
    if (!project_file.empty()) store->project.define(k_project_tclsh, parmset::string_type(), "");
    store->file = appdata::path({"tavel.config"});
    // A file that cannot be read as parm lines stops every run: the user is
    // told which file it is and what to do about it.
    if (is_regular_file(store->file)) {
        fatal_on(
            {tier::k_parmset_badfile}, [](const Error& e) { return e.message() + "\n" + k_bad_file_hint; },
            [&] { store->parms.load(store->file, true); });
    }
    Current() = std::move(store);
}

void save() {
    Store& store = Required();
    make_directories(file_dirname(store.file));
    store.parms.save(store.file);
}

FileLock lock_for_update() {
    Store& store = Required();
    make_directories(file_dirname(store.file));
    FileLock lock(store.file, true);
    // What another run saved since init loaded the file counts from here on.
    store.parms.clear();
    if (is_regular_file(store.file)) store.parms.load(store.file, true);
    return lock;
}

FileLock lock_project_for_update() {
    Store& store = RequiredProject();
    make_directories(file_dirname(store.project_file));
    FileLock lock(store.project_file, true);
    store.project_loaded = true;
    LoadProject(store);
    return lock;
}

void save_project() {
    Store& store = RequiredProject();
    make_directories(file_dirname(store.project_file));
    store.project.save(store.project_file, "Parameter values of this project tree");
}

void cleanup() { Current().reset(); }

std::string file() { return Required().file; }
std::string project_file() { return Current() ? Current()->project_file : std::string(); }

bool exists(const std::string& name) { return SetOf(name).exists(name); }
std::string getdefault(const std::string& name) { return SetOf(name).getdefault(name); }
// The per-user names sort before the project's ("helper.", "package." before
// "project."), so the two lists joined keep the sets' own order.
StringList names(const std::string& pattern) {
    StringList out = Parms().names(pattern);
    for (auto& name : ProjectParms().names(pattern)) out.push_back(std::move(name));
    return out;
}
std::string get(const std::string& name) { return SetOf(name).get(name); }
void set(const std::string& name, const std::string& value) {
    if (is_project_parameter(name) && !Required().project_file.empty()) {
        ProjectParms();
        Required().project.set(name, value);
        return;
    }
    Required().parms.set(name, value);
}
void clear() { Required().parms.clear(); }
std::string list(const std::string& pattern) { return Parms().list(pattern) + ProjectParms().list(pattern); }
void load(const std::string& file, bool forgiving) { Required().parms.load(file, forgiving); }

}  // namespace config
