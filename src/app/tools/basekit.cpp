// The basekit tool: lists, fetches and removes foreign basekits.
#include <unistd.h>

#include <cerrno>

#include "app/building/basekit.hpp"
#include "app/packages/env.hpp"
#include "app/packages/teacup.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/output.hpp"

namespace {

// Four lines end in a blank; keep them.
const char* const k_help = R"(
        Tavel builds standalone executables by appending the project's code
        to a "basekit", a single-file Tcl interpreter.  Basekits for the
        current platform usually come with the Tcl distribution; alternatively,
        they can be specified using 'tavel config'.

        This command manages basekits for other platforms, which can be used
        to build your apps for those platforms from your current development
        environment.  See the help for 'tavel build' for details on how to do
        so.  These basekits are referred to as "foreign basekits".

        tavel basekit
            Lists all available basekits for other platforms and the 
            configured Tcl version (see 'tavel env'), and indicates 
            whether they are on the local disk or at the public teapot.

        tavel basekit get <name> <version> <platform>
            Retrieves the stated basekit(s) from the public teapot and
            saves it locally.  The arguments can contain wildcards; all
            matching basekits are retrieved.

        tavel basekit remove <name> <version> <platform>
            Removes the specific basekit(s) from the local cache. 
            The arguments can contain wildcards; all matching basekits 
            are removed.
    )";

// The -source value that the list options select (the last one given).
std::string SelectedSource(const StringList& args) {
    std::string source = "all";
    // The word after `-source` is consumed with it, so a value is not itself read as an option.
    // For {"-source", "web", "-source", "local"} the result is "local"; a trailing `-source` with
    // nothing after it gives an empty string instead of reading past the end.
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "-source") source = i + 1 < args.size() ? args[++i] : std::string();
    return source;
}

// Serves both `list` and the bare command. The arguments go on to basekit::table unchanged;
// SelectedSource only peeks at them to decide on the notice.
void ListBasekits(const StringList& args) {
    // This runs before basekit::table has seen the options, so the notice can appear ahead of a
    // usage error.
    if (SelectedSource(args) != "local") {
        print("Finding basekits " + teacup::basekit_place() + "...");
        print("");
    }
    basekit::Table table =
        usage_error_on({tier::k_invalid}, [&] { return basekit::table(env::versionof("tclsh"), args); });
    // The table printed below skips repeated platform and version values, so rows that share them
    // have to be adjacent. Within a platform the newest version comes first; `threaded` affects
    // the order though it is not a column.
    table = dictable::sort(table, {{"platform"}, {"version", "-decreasing"}, {"tcltk"}, {"threaded"}, {"name"}});
    print("Platforms for which cross-platform builds can be done:");
    print("");
    dictable::puts(table, {.sep = "  ",
                           .columns = {"platform", "version", "name", "tcltk", "source"},
                           .showheaders = true,
                           .skipsame = {"platform", "version"}});
}

// The rows of `table` whose name, version and platform match the patterns.
basekit::Table Matching(const basekit::Table& table, const StringList& patterns) {
    // The three patterns are indexed without a size check: callers must pass exactly three, which
    // the Arity::exactly(3) of `get` and `remove` declares.
    basekit::Table found =
        dictable::filter(table, {{"name", patterns[0]}, {"version", patterns[1]}, {"platform", patterns[2]}});
    // Callers count on at least one row. With none, RemoveBasekits would compare 0 with 0 and
    // report an empty list of installation basekits.
    if (found.empty()) fatal("Tavel found no basekits that match the criteria.");
    return found;
}

// Called before the lookup, so the criteria are on screen even when nothing matches. Needs the
// same three patterns as Matching.
void PrintCriteria(const std::string& heading, const StringList& patterns) {
    print(heading);
    print("   Name:     " + patterns[0]);
    print("   Version:  " + patterns[1]);
    print("   Platform: " + patterns[2]);
    print("");
}

void GetBasekits(const StringList& args) {
    PrintCriteria("Locating basekits:", args);
    // Matching returns its rows by value, so the loop does not depend on the temporary table
    // passed to it.
    for (const auto& row : Matching(basekit::table(env::versionof("tclsh"), {"-source", "web"}), args)) {
        // Each row is fetched under its own handler: a failure ends the command at that row, and
        // basekits fetched before it stay.
        fatal_on(Tiers::any(), "Could not retrieve basekit:\n=> ", [&] {
            teacup::getkit(dictable::value(row, "name"), dictable::value(row, "version"),
                           dictable::value(row, "platform"));
        });
    }
}

void RemoveBasekits(const StringList& args) {
    PrintCriteria("Removing basekits:", args);
    basekit::Table found = Matching(basekit::table(env::versionof("tclsh"), {"-source", "local"}), args);
    // tavel's own basekits are part of its installation, not of the cache:
    // they are named, not removed.
    StringList own;
    // A first pass, made before anything is deleted, so that a request matching only installation
    // basekits fails as a whole.
    for (const auto& row : found)
        if (!basekit::in_cache(row)) own.push_back(dictable::value(row, "appname"));
    // Equal sizes mean that no match is in the cache. With three matches of which one is Tavel's
    // own, 1 differs from 3, and the loop below names that one and removes the other two.
    if (own.size() == found.size())
        fatal("These basekits belong to Tavel's installation and are not removed:\n=> " + join(own, "\n=> "));
    for (const auto& row : found) {
        const std::string& appname = dictable::value(row, "appname");
        if (!basekit::in_cache(row)) {
            print("Not removing basekit: " + appname + " (it belongs to Tavel's installation)");
            continue;
        }
        std::string path = basekit::get(row);
        print("Removing basekit: " + appname);
        // A failed unlink becomes a fatal error naming the basekit; files deleted in earlier
        // rounds are not restored.
        fatal_on({tier::k_posix}, "Could not remove basekit " + appname + "\n=> ", [&] {
            if (::unlink(path.c_str()) != 0) posix_error(errno, "error deleting \"" + path + "\"");
        });
    }
}

// The list's usage names the tool alone: the list is what it shows by default.
// Made when the tool runs, not at every start.
const tool::Subcommands& Subcommands() {
    // Built on the first call and kept, so the returned reference stays valid. The bare command
    // passes no options, which makes the source "all".
    static const tool::Subcommands table{
        .tool = "basekit",
        .table =
            {{.name = "list",
              .arity = Arity::at_least(0),
              .usage = "?options...?",
              .run = ListBasekits,
              .command = "tavel basekit"},
             {.name = "get", .arity = Arity::exactly(3), .usage = "name version platform", .run = GetBasekits},
             {.name = "remove", .arity = Arity::exactly(3), .usage = "name version platform", .run = RemoveBasekits}},
        .bare = [] { ListBasekits({}); },
        .unknown = [](const std::string& word) { return "Unknown subcommand: \"" + word + "\""; }};
    return table;
}

void Execute(const StringList& args) {
    // The wrapper encloses the whole dispatch, so it also covers the table lookups, which lie
    // outside the handler that GetBasekits puts around getkit.
    teacup::shown_as_fatal([&] { tool::dispatch(Subcommands(), args); });
}

}  // namespace

void tools::define_basekit() {
    // Zero arguments must be accepted here for the bare listing to be reached; the subcommand
    // table sets the counts for `get` and `remove`. No project tree is needed, as nothing above
    // reads the project.
    tool::define("basekit",
                 {.description = "Basekit Manager",
                  .arity = Arity::at_least(0),
                  .usage = "?<subcommand>? ?<name>...?",
                  .needstree = false},
                 k_help, Execute);
}
