// The deps tool: status and installation of the required packages.
#include "app/packages/deps.hpp"
#include "app/packages/teacup.hpp"
#include "app/packages/teapot.hpp"
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/output.hpp"

namespace {

// Four lines end in a blank; keep them.
const char* const k_help = R"(
        Tavel installs the project's 'require''d packages into a local
        teapot repository (see 'tavel help teapot').  Once installed, they 
        are available for use during development, and are included in 
        built applications.

        Called with no arguments, "tavel deps" lists the project's 
        required packages and indicates whether each is available in the
        local teapot.

        tavel deps update ?<name>...?
            Attempts to install all missing dependencies.  Optionally, 
            one or more package names can be specified explicitly.

        tavel deps refresh ?<name>...?
            Attempts to remove and re-install all dependencies.  Optionally,
            one or more package names can be specified explicitly.
    )";

// Both package handlers ask this first and count such a package as 0, so neither name ever reaches
// teacup through them. The match is exact: "tcl" is treated as an ordinary package.
bool IsTclOrTk(const std::string& pkg) { return pkg == "Tcl" || pkg == "Tk"; }

// Installs the package, and checks after the fact that the teapot now holds
// it: a package manager that reports success without it is no success.
void Install(const std::string& pkg, const std::string& ver) {
    // An error thrown here passes through the handlers up to shown_as_fatal in Execute.
    teacup::install(pkg, ver);
    if (!deps::installed(pkg))
        fatal("Cannot install package \"" + (ver.empty() ? pkg : pkg + " " + ver) +
              "\": after the install the local teapot\nstill holds no version of it that satisfies the requirement.");
}

// The named packages, or every required one; a name the project does not
// require is refused when it is reached.
template <typename Handle>
int ForEachPackage(StringList names, Handle handle) {
    // names is a copy, so the default list can replace it without touching the caller's arguments.
    if (names.empty()) names = project::require_names();
    int count = 0;
    for (const auto& pkg : names) {
        // The check runs inside the loop, so with "update a nosuch" package a is already handled
        // when nosuch stops the command, and no summary is printed.
        if (!contains(project::require_names(true), pkg))
            usage_error("The project doesn't require any package called \"" + pkg + "\"." +
                        valid_names_note(pkg, project::require_names(true), "the project's required packages"));
        // Each handler returns 1 for a package it installed and 0 for one it left alone, so the
        // sum is the number of installs. A repeated name is handled again: "update a a" installs
        // once and counts 1, while "refresh a a" reinstalls twice and counts 2.
        count += handle(pkg);
    }
    return count;
}

int UpdatePackage(const std::string& pkg) {
    if (IsTclOrTk(pkg)) {
        print("Warning: " + pkg + " cannot be updated this way.");
        return 0;
    }
    // A package already present is passed over silently; this is the difference from
    // RefreshPackage, which installs regardless.
    if (deps::installed(pkg)) return 0;
    std::string ver = project::require_version(pkg);
    print("Installing " + pkg + " " + ver);
    Install(pkg, ver);
    return 1;
}

int RefreshPackage(const std::string& pkg) {
    if (IsTclOrTk(pkg)) {
        print("Warning: " + pkg + " cannot be refreshed this way.");
        return 0;
    }
    std::string ver = project::require_version(pkg);
    // Only an installed package is removed, so refresh also serves for one that is missing: it
    // goes straight to the install.
    if (deps::installed(pkg)) teacup::remove(pkg, ver);
    print("Refreshing " + pkg + " " + ver);
    Install(pkg, ver);
    return 1;
}

void UpdateDeps(const StringList& names) {
    print("Updating required dependencies...");
    int count = ForEachPackage(names, UpdatePackage);
    // The count is 0 when everything was already installed, when only Tcl or Tk was named, or when
    // the project requires nothing.
    if (count > 0) {
        print("");
        print("Updated " + std::to_string(count) + " package(s).");
    } else {
        print("No packages were obviously out-of-date.");
    }
}

void RefreshDeps(const StringList& names) {
    print("Refreshing required dependencies...");
    int count = ForEachPackage(names, RefreshPackage);
    // With nothing refreshed no summary follows; for Tcl and Tk the warning has already been
    // printed.
    if (count > 0) {
        print("");
        print("Refreshed " + std::to_string(count) + " package(s).");
    }
}

// Made when the tool runs, not at every start.
const tool::Subcommands& Subcommands() {
    // A call without words goes to showstatus. Both subcommands take any number of names, and none
    // means every package of the default list in ForEachPackage.
    static const tool::Subcommands table{
        .tool = "deps",
        .table = {{.name = "update", .arity = Arity::at_least(0), .usage = "?<name>...?", .run = UpdateDeps},
                  {.name = "refresh", .arity = Arity::at_least(0), .usage = "?<name>...?", .run = RefreshDeps}},
        .bare = deps::showstatus,
        .unknown = [](const std::string& word) { return "Unknown subcommand: \"tavel deps " + word + "\""; }};
    return table;
}

void Execute(const StringList& argv) {
    // tavel's own teapot that is not there yet is made by the first install.
    if (!teapot::ok() && !teapot::uncreated()) {
        // The test comes before the dispatch, so a teapot in a bad state stops the plain status
        // listing as well as the installs.
        fatal(outdent(R"(
            Tavel stores external packages in the local "teapot"
            repository.  The local teapot is in a bad state from
            Tavel's point of view.  Run 'tavel teapot' for details
            and instructions on how to resolve the problem.
        )"));
    }
    // Wraps the whole dispatch, so errors from teacup::install and teacup::remove need no handling
    // in the package handlers.
    teacup::shown_as_fatal([&] { tool::dispatch(Subcommands(), argv); });
}

}  // namespace

void tools::define_deps() {
    // A project tree is required because the handlers read the project's requirements. Zero words
    // are allowed so that a bare call can show the status.
    tool::define("deps",
                 {.description = "Manages external dependencies",
                  .arity = Arity::at_least(0),
                  .usage = "?<subcommand>? ?<name>...?",
                  .needstree = true},
                 k_help, Execute);
}
