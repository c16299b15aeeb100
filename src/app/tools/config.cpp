// The config tool: sets and queries the per-user configuration.
#include <functional>
#include <optional>

#include "app/registry/tool.hpp"
#include "app/settings/appdata.hpp"
#include "app/settings/config.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/output.hpp"
#include "support/text.hpp"

namespace {

// Lists, reads, sets and resets configuration parameters through one handler for each subcommand.
// define_config registers Execute, which passes the words to tool::dispatch, and the table from
// Subcommands picks the handler. The handlers keep no state of their own: values, defaults and
// locks come from the config namespace. A parameter belongs either to the user or to the project
// tree, and is_project_parameter decides which file is locked and saved. A write takes the lock
// first, then sets values, then saves.
const char* const k_help = R"(
        The "tavel config" tool sets and queries Tavel's configuration
        parameters.  See the CONFIGURATION section of the tavel(1) man
        page for a description of each of the parameters.

        The "tavel config" tool has several subcommands:

        tavel config list ?<pattern>?
            List configuration parameters and their values.  If pattern is
            given, it's a [string match] pattern; the list will include only
            parameters whose names match the pattern.

        tavel config get <name>
            Prints the value of the named parameter.

        tavel config set <name> <value>
            Sets the value of the named parameter.

        tavel config reset
            Resets all configuration parameters to their default values.

        Besides the paths of the helper programs (helper.*), one parameter
        tells tavel's built-in package manager, which keeps the packages when
        no teacup is found, where to look for them:

        package.sources
            A Tcl list of local directories holding package archives (as
            "tavel build lib" writes them) and package directories (each with
            its pkgIndex.tcl).  "tavel deps update" looks there first, then on
            the Tcl shell's own package path.  For example:
                tavel config set package.sources {~/tcl/packages /opt/tcl/lib}

        The parameters are per user, kept in tavel.config in the per-user
        data directory, and "tavel config" works anywhere.  One belongs to a
        project tree instead, kept in the tree's .tavel/tavel.config and
        listed only inside the tree:

        project.tclsh
            The Tcl shell of this project: a name looked for on the PATH
            (tclsh9.0) or a path outside the tree.  It comes before
            helper.tclsh; without either, the project's "require Tcl" line
            chooses among tclsh, tclsh9.0 and tclsh8.6 on the PATH.
    )";

void ListParameters(const StringList& args) {
    // With no pattern the list is "*", every name. A pattern that matches nothing leaves the loop
    // with nothing to print.
    StringList names = config::names(args.empty() ? "*" : args[0]);
    size_t width = lmaxlen(names);
    for (const auto& name : names) {
        std::string value = config::get(name);
        // The mark compares values, not whether the user ever set one: a parameter set by hand to
        // its default shows a blank, like an untouched one.
        std::string flag = value == config::getdefault(name) ? " " : "*";
        print(flag + " " + pad(name, width) + " " + (value.empty() ? "\"\"" : value));
    }
}

// Callers go on as if the name were known once their check is passed, so this must not return;
// usage_error ends the command. The hint gets its own line only when a near match exists.
[[noreturn]] void UnknownParameter(const std::string& message, const std::string& name) {
    std::string hint = did_you_mean(name, config::names());
    usage_error(message + (hint.empty() ? "" : "\n" + hint));
}

// A parameter of a project tree named outside one.
void RefuseOutsideTree(const std::string& name) {
    // Callers run this before their own lookup in config::names(), so that a real project
    // parameter gets this message and not "unknown". The last condition lets names that are no
    // parameter at all fall through to that lookup.
    if (config::is_project_parameter(name) && config::project_file().empty() &&
        contains(config::parameter_names(), name)) {
        usage_error("The parameter \"" + name + "\" belongs to a project tree: use it inside one.");
    }
}

// args[0] needs no check because the table's arity admits exactly one word.
void GetParameter(const StringList& args) {
    const std::string& name = args[0];
    RefuseOutsideTree(name);
    if (!contains(config::names(), name)) UnknownParameter("Unknown configuration parameter: \"" + name + "\"", name);
    print(config::get(name));
}

// The tree's own settings live in the tree, so a tree its user may not write
// is named, not the per-user directory.
void SavingProject(const std::function<void()>& work) {
    fatal_on({tier::k_posix}, "Cannot save the project tree's configuration: ", work);
}

void SetParameter(const StringList& args) {
    RefuseOutsideTree(args[0]);
    if (!contains(config::names(), args[0])) UnknownParameter("No such parameter: " + args[0], args[0]);
    // A value that config::set rejects with a k_invalid error, in the trial set or in the one
    // under the lock, is reported as fatal.
    fatal_on({tier::k_invalid}, [&] {
        config::set(args[0], args[1]);  // an unknown name fails before the file is touched
        // The return below leaves the lambda, so setting a project parameter never saves the
        // per-user file.
        if (config::is_project_parameter(args[0])) {
            SavingProject([&] {
                FileLock lock = config::lock_project_for_update();
                config::set(args[0], args[1]);
                config::save_project();
            });
            return;
        }
        appdata::writing("save the configuration", [&] {
            // The lock lives to the end of this lambda and so covers both the set and the save.
            // The value is set again here so that what is saved does not rest on the trial set
            // made before the lock was held.
            FileLock lock = config::lock_for_update();
            config::set(args[0], args[1]);
            config::save();
        });
    });
}

// The project tree's parameters are reset with the per-user ones, and saved
// only where one of them matched.
void Reset(const StringList& args) {
    // An empty pattern counts as none: reset "" resets everything, just as a bare reset does.
    const bool all = args.empty() || args[0].empty();
    const StringList names = config::names(all ? "*" : args[0]);
    bool project = false;
    for (const auto& name : names) project = project || config::is_project_parameter(name);
    // Declared out here so that the lock taken inside the lambda outlives it and is held until
    // save_project at the end. It stays empty when no project parameter matched. The project lock
    // is taken before the per-user one; keep that order wherever both are held.
    std::optional<FileLock> project_lock;
    if (project) SavingProject([&] { project_lock.emplace(config::lock_project_for_update()); });
    FileLock lock = config::lock_for_update();
    if (all) {
        config::clear();
        // Project parameters are put back one by one, so their reset does not depend on what
        // clear() covers.
        for (const auto& name : names)
            if (config::is_project_parameter(name)) config::set(name, config::getdefault(name));
        print("Reset all configuration parameters to their defaults.");
    } else {
        // A pattern without matches changes no value and reports 0 parameters; the per-user file
        // is still saved.
        for (const auto& name : names) config::set(name, config::getdefault(name));
        print("Reset " + std::to_string(names.size()) + " parameter(s) to their defaults.");
    }
    config::save();
    // SavingProject sits inside the per-user wrapper of ResetParameters, so a failure here is
    // reported against the tree.
    if (project) SavingProject([] { config::save_project(); });
}

void ResetParameters(const StringList& args) {
    appdata::writing("save the configuration", [&] { Reset(args); });
}

// Made when the tool runs, not at every start.
const tool::Subcommands& Subcommands() {
    // The arities are what let GetParameter and SetParameter index args directly; list and reset
    // may get no word and test for that themselves.
    static const tool::Subcommands table{
        .tool = "config",
        .table = {{.name = "list", .arity = Arity{0, 1}, .usage = "?pattern?", .run = ListParameters},
                  {.name = "get", .arity = Arity::exactly(1), .usage = "name", .run = GetParameter},
                  {.name = "set", .arity = Arity::exactly(2), .usage = "name value", .run = SetParameter},
                  {.name = "reset", .arity = Arity{0, 1}, .usage = "?pattern?", .run = ResetParameters}},
        .unknown = [](const std::string& word) { return "Unknown 'tavel config' subcommand: \"" + word + "\""; }};
    return table;
}

void Execute(const StringList& args) { tool::dispatch(Subcommands(), args); }

}  // namespace

// At least one word is required, since the table has no entry for a bare call. No tree is needed,
// which is why the handlers must refuse project parameters themselves.
void tools::define_config() {
    tool::define("config",
                 {.description = "Tavel configuration tool.",
                  .arity = Arity::at_least(1),
                  .usage = "<subcommand> ?<arg>...?",
                  .needstree = false},
                 k_help, Execute);
}
