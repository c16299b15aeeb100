#include "app/settings/config.hpp"

#include <memory>

#include "app/settings/appdata.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/parmset.hpp"
#include "support/tcl.hpp"

namespace config {

namespace {

// The helper paths, in the order they are defined.
const StringList k_parameters{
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
    StringList names = k_parameters;
    names.push_back(k_package_sources);
    return names;
}

namespace {

struct Store {
    ParmSet parms;
    std::string file;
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

}  // namespace

void init() {
    auto store = std::make_unique<Store>();
    for (const auto& name : k_parameters) store->parms.define(name, parmset::string_type(), "");
    store->parms.define(k_package_sources, DirectoryList, "");
    store->file = appdata::path({"tavel.config"});
    // A file that cannot be read as parm lines stops every run: the user is
    // told which file it is and what to do about it.
    if (is_regular_file(store->file)) {
        fatal_on({tier::k_parmset_badfile},
                 [](const Error& e) {
                     return e.message() + "\n" +
                            "Correct the file (each line reads \"parm <name> <value>\") or remove it;\n"
                            "\"tavel config set\" writes a new one.";
                 },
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

void cleanup() { Current().reset(); }

std::string file() { return Required().file; }

bool exists(const std::string& name) { return Parms().exists(name); }
std::string getdefault(const std::string& name) { return Parms().getdefault(name); }
StringList names(const std::string& pattern) { return Parms().names(pattern); }
std::string get(const std::string& name) { return Parms().get(name); }
void set(const std::string& name, const std::string& value) { Required().parms.set(name, value); }
void clear() { Required().parms.clear(); }
std::string list(const std::string& pattern) { return Parms().list(pattern); }
void load(const std::string& file, bool forgiving) { Required().parms.load(file, forgiving); }

}  // namespace config
