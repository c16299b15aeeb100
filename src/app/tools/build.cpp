// The build tool: libraries, applications, release and cross-platform builds.
#include <optional>

#include "app/building/basekit.hpp"
#include "app/building/dist.hpp"
#include "app/building/packager.hpp"
#include "app/building/wrap.hpp"
#include "app/packages/deps.hpp"
#include "app/packages/env.hpp"
#include "app/packages/teacup.hpp"
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/running/tester.hpp"
#include "app/running/testreport.hpp"
#include "app/tools/tools.hpp"
#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/platform.hpp"
#include "support/prepare.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/tcl_version.hpp"

namespace {

// Two lines end in a blank; keep them.
const char* const k_help = R"(
        The "tavel build" tool builds the project's applications and 
        provided libraries, as listed in the project.tavel file.  By
        default, all applications and libraries are built.

        tavel build
            Build all libraries and applications for the current platform.

        tavel build app ?<name>...?
            Build all of the applications.  Optionally, build the named
            applications.

        tavel build lib ?<name>...?
            Build all of the libraries.  Optionally, build the named libraries.

        tavel build all
            Performs all build related tasks for the current platform, halting
            on error:

            * Verifies all external depencies.
            * Runs all tests
            * Formats all documentation
            * Builds all library .zip files
            * Builds all executables
            * Builds all distributions

            This is the command you use when you are ready to cut a release.

        tavel build for <platform> ?-version <version>? ?-threads yes|no?
            Builds the project's standalone executables for the named platform.
            By default, Tavel will choose the newest threaded basekits for the platform.
            Use the options to select particular basekits.

            To see the available basekits, use

               tavel basekit list -source local

            Use 'tavel basekit get' to acquire additional basekits from 
            the public teapot.

            This command assumes that 'tavel build all' has been performed
            successfully; thus, it performs only these tasks:

            * Builds the project's standalone executables for the given platform.
            * Builds any "%platform"-based distribution sets for the given platform.

            NOTE: An application can only be built "cross-platform" when the
            application's code is pure-Tcl.  Tavel can pull binary external
            dependencies from the public teapot, but cannot cross-compile
            locally-built binary extensions.
    )";

// lib/<lib>/teapot.txt: the value column starts at the eighteenth character,
// the second line ends in a blank and the last has no newline.
std::string TeapotTxt(const std::string& lib) {
    // The version is the project's, so all libraries of one project carry the same version number.
    return "Package          " + lib + " " + project::version() + "\n" +
           "Meta entrykeep \n"
           "Meta included    *\n"
           "Meta platform    tcl";
}

// Names given on the command line must all be known before anything is built.
// `what` is "application" or "library".
void CheckNames(const StringList& names, const StringList& known, const std::string& what) {
    for (const auto& name : names) {
        if (contains(known, name)) continue;
        std::string hint = did_you_mean(name, known);
        usage_error("No " + what + " called \"" + name + "\"; " +
                    (known.empty() ? "the project has none." : "the project's are " + join(known, ", ") + ".") +
                    (hint.empty() ? "" : "\n" + hint));
    }
}

void BuildLibZip(const std::string& lib) {
    {
        // The library directory may be a link that someone else's clone
        // points anywhere: the build writes inside the tree only.
        WriteConfinement confined(project::root(), "the project tree");
        fatal_on({tier::k_posix}, "Error building lib " + lib + ": ", [&] {
            writefile(file_join({project::root(), "lib", lib, "teapot.txt"}), TeapotTxt(lib));
        });
    }
    std::string teapot = project::taveldir({"teapot"});
    make_directories(teapot);
    print("");
    print("Building lib " + lib + ":");
    // Without teapot-pkg, tavel writes the package archive itself from the
    // same library directory.
    std::string teapot_pkg = env::pathto("teapot-pkg");
    if (teapot_pkg.empty()) {
        packager::generate(lib);
        return;
    }
    // teapot-pkg's own words say why it failed, as the built-in packager's do.
    std::string out = fatal_on(Tiers::all_but(tier::k_fatal), "Error building lib " + lib + ": ", [&] {
        return proc::capture({.argv = {teapot_pkg, "generate", "-t", "zip", "-o", teapot, project::root({"lib", lib})},
                              .dir = project::root()});
    });
    print(out);
}

void BuildLibs(const StringList& names) {
    CheckNames(names, project::provide_names(), "library");
    for (const auto& lib : names.empty() ? project::provide_names() : names) BuildLibZip(lib);
}

// A program built on a basekit whose Tcl does not satisfy the project's
// `require Tcl` would stop at its start: such a basekit (a configured one)
// is refused, with both versions.  One whose Tcl cannot be told is taken.
void CheckBasekitTcl(const std::string& app, const std::string& kit) {
    std::string required = project::require_version("Tcl");
    std::string has = basekit::tcl_version(kit);
    if (!tcl::valid_version(has) || !tcl::valid_requirement(required)) return;
    if (!tcl::vsatisfies(has, {required}))
        fatal("Error building app " + app + ": the basekit " + kit + " is for Tcl " + has +
              ", but the project requires Tcl " + required + ".");
}

// After "no basekit found" for this platform: which basekit tavel wanted,
// where it looked for it, and how to name one instead.
std::string NoBasekitDetails(const std::string& app, const std::string& plat, const basekit::Record* record) {
    if (plat != platform::identify() && record) return {};
    std::string kind = project::app_gui(app) ? "tk" : "tcl";
    std::string what = kind == "tk" ? "a Tk basekit" : "a Tcl-only basekit";
    StringList places = env::basekit_places(kind);
    if (places.empty())
        return "\nTavel did not look for " + what +
               ": it knows no Tcl version to look for (the project's "
               "\"require Tcl\" names none, and no Tcl shell was found).";
    return "\nTavel looked for " + what + " for Tcl " + env::basekit_requirement() + " that runs on " + plat +
           ":\n    " + join(places, "\n    ") + "\nName one with 'tavel config set helper.basekit." + kind +
           " <path>'.";
}

// The basekit that an exe application is wrapped with: the development
// environment's own for the current platform, else the chosen record's file.
std::string ChooseBasekit(const std::string& app, const std::string& plat, const basekit::Record* record) {
    std::string kit;
    if (plat == platform::identify())
        kit = env::pathto(project::app_gui(app) ? "basekit.tk" : "basekit.tcl");
    else if (record)
        kit = basekit::get(*record);
    if (kit.empty()) fatal("Error building app " + app + ": no basekit found." + NoBasekitDetails(app, plat, record));
    CheckBasekitTcl(app, kit);
    return kit;
}

// Builds one command line that serves both tclapp and tavel's own wrapper, then runs whichever is
// available. Without a record the build is for the current platform; BuildFor passes the record of
// a foreign basekit.
void BuildTclApp(const std::string& app, const basekit::Record* record = nullptr) {
    bool exe = project::app_exetype(app) == "exe";
    // An application that is not an executable gets the platform "tcl" whatever the record says.
    // An executable takes the record's platform if there is one, else the current one. The result
    // goes into the output file's name and the choice of basekit.
    std::string plat = !exe ? "tcl" : record ? dictable::value(*record, "platform") : platform::identify();
    std::string outfile = project::root({"bin", project::app_exename(app, plat)});
    print(std::string("Building ") + (project::app_gui(app) ? "GUI" : "Console") + " app " + app + " as " +
          file_tail(outfile));

    // tclapp and tavel's own wrapper work from the root; a release build's
    // archives land there too (dist::make).
    std::string root = project::root();

    // The first element is the program's path and may be empty, which selects the own wrapper
    // below. The patterns are relative, so they hold only with the project root as the working
    // directory.
    StringList argv{env::pathto("tclapp"), "bin/" + app + ".tcl", "lib/*/*"};
    // The deeper pattern is added only when it matches something, so the command line carries no
    // pattern without files.
    if (!project::glob({"lib", "*", "*", "*"}).empty()) argv.push_back("lib/*/*/*");
    bool own_wrapper = argv.front().empty();
    for (const auto& repo : teacup::repos()) {
        argv.push_back("-archive");
        argv.push_back(repo);
    }
    argv.push_back("-out");
    argv.push_back(outfile);
    // Only executables have a basekit to be prefixed with; a "tcl" build skips the lookup and
    // cannot fail for lack of one.
    if (exe) {
        std::string kit = ChooseBasekit(app, plat, record);
        print("Basekit: " + kit);
        argv.push_back("-prefix");
        argv.push_back(kit);
    }
    argv.push_back("-follow");
    // Package and version form one argument with a blank between them: a package foo at version
    // 1.2 gives "-pkgref" followed by "foo 1.2".
    for (const auto& pkg : project::require_names()) {
        argv.push_back("-pkgref");
        argv.push_back(pkg + " " + project::require_version(pkg));
    }

    // The application's name is part of the file name, so building several applications in one run
    // leaves a separate log for each.
    std::string log = project::taveldir({"build_" + app + ".log"});
    auto report = [&](const Error& e) {
        return "Error building app " + app + ": " + e.message() + "\nSee " + log + " for details.";
    };
    // Errors of every tier end the build with the report above. The own wrapper gets the arguments
    // without the program name, and a platform only for an executable that is not for the current
    // platform; otherwise that argument is empty.
    fatal_on(Tiers::any(), report, [&] {
        // Without tclapp, tavel wraps the application itself from the same
        // command line.
        if (own_wrapper)
            wrap::app(StringList(argv.begin() + 1, argv.end()), root, env::pathto("tclsh"), log,
                      exe && plat != platform::identify() ? plat : "");
        else
            proc::to_file({.argv = argv, .dir = root}, log);
    });
}

void BuildApps(const StringList& names) {
    CheckNames(names, project::app_names(), "application");
    for (const auto& app : names.empty() ? project::app_names() : names) BuildTclApp(app);
}

// A step title of the release and platform builds.
void Sep(const std::string& title) {
    print("");
    print(title);
    print(std::string(75, '-'));
}

// Reached only when no step before it ended the build, so the message can be relied on as the sign
// of success.
void Completed() {
    print("");
    print("***** Build Completed Successfully *****");
}

void BuildAll(const StringList&) {
    print("tavel build all");

    Sep("Verifying external dependencies");
    if (!deps::check()) {
        print("External dependencies are not all up to date:");
        print("");
        deps::showstatus();
        // A release build that stops here has built nothing: it fails, as
        // one that stops at its tests does.
        print("");
        fatal("Build failed due to missing external dependencies.");
    }
    print("All dependencies are up to date.");

    Sep("Running all tests");
    if (!tester::runall(tester::Mode::Quiet, tester::settings_for({}, {}, {})).empty()) {
        print("");
        fatal("Build failed due to test failures.");
    }

    Sep("Formatting Documentation");
    tool::use("docs", {});

    if (!project::provide_names().empty()) {
        Sep("Building Library .zip File(s)");
        BuildLibs({});
    }
    if (!project::app_names().empty()) {
        Sep("Building Application(s)");
        BuildApps({});
    }
    if (!project::dist_names().empty()) {
        Sep("Building Distribution .zip File(s)");
        // A release build's archives land in the root, wherever it started
        // (the test run leaves this process in a test directory).
        for (const auto& set : project::dist_names()) dist::make(set, {}, project::root());
    }
    Completed();
}

// An empty member means that no local basekit of that kind met the constraints. BuildFor treats
// this as an error only if an application needs that kind.
struct PlatformKits {
    std::optional<basekit::Record> tcl, tk;
};

// The newest local basekit of each kind that matches the platform, the
// version pattern and the threading wanted; on equal versions the first wins.
PlatformKits GetPlatformBasekits(const std::string& plat, const std::string& version, bool threads) {
    std::vector<std::pair<std::string, std::string>> filter{{"platform", plat}};
    if (!version.empty()) filter.emplace_back("version", version);
    filter.emplace_back("threaded", threads ? "yes" : "no");
    // Of the Tcl that the project requires; without a version, of the shell's.
    std::string tclversion = project::require_version("Tcl");
    if (tclversion.empty()) tclversion = env::versionof("tclsh");
    basekit::Table rows = dictable::filter(basekit::table(tclversion, {"-source", "local"}), filter);

    PlatformKits kits;
    for (const char* kind : {"tcl", "tk"}) {
        std::string best = "0.0";
        std::optional<basekit::Record> choice;
        for (const auto& row : rows) {
            if (dictable::value(row, "tcltk") != kind) continue;
            if (tcl::vcompare(dictable::value(row, "version"), best) > 0) {
                best = dictable::value(row, "version");
                choice = row;
            }
        }
        (std::string(kind) == "tcl" ? kits.tcl : kits.tk) = choice;
    }
    return kits;
}

void BuildFor(const std::string& plat, const std::string& version, bool threads) {
    PlatformKits kits = GetPlatformBasekits(plat, version, threads);

    StringList exes;
    for (const auto& app : project::app_names()) {
        if (project::app_exetype(app) != "exe") continue;
        exes.push_back(app);
        if (project::app_gui(app) && !kits.tk) {
            fatal(outdent(R"(
                This project requires a Tk basekit, but no Tk
                basekit that meets your constraints was found on
                the local disk.  Use 'tavel basekit list' to see
                the basekits available from the 'net, and 
                'tavel basekit get' to retrieve the one you need.
            )"));
        }
        if (!project::app_gui(app) && !kits.tcl) {
            fatal(outdent(R"(
                This project requires a Tcl-only basekit, but no 
                Tcl-only basekit that meets your constraints was found 
                on the local disk.  Use 'tavel basekit list' to see
                the basekits available from the 'net, and 
                'tavel basekit get' to retrieve the one you need.
            )"));
        }
    }
    if (exes.empty()) {
        fatal(outdent(R"(
            This project does not define any applications that are
            build as standalone executables, so there is nothing to
            do.
        )"));
    }

    print("");
    print(outdent(R"(
        Tavel will now attempt to build this project's executables for 
        platform ')" +
                  plat + R"('.  Tavel assumes that 'tavel build all'
        has already succeeded for the current platform--all tests
        pass, all documentation has been formatted, and any library
        .zip files have been built.
    )"));
    print("");

    Sep("Building Application(s)");
    StringList built;
    for (const auto& app : exes) {
        const basekit::Record& kit = project::app_gui(app) ? *kits.tk : *kits.tcl;
        BuildTclApp(app, &kit);
        ladd(built, {dictable::value(kit, "platform")});
    }

    if (!project::dist_names().empty()) {
        Sep("Building Distribution .zip File(s)");
        // A platform given as a pattern names no archive: each set is made
        // once for every platform that executables were built for (the Tcl
        // and the Tk basekit chosen may be of two), named for it.
        for (const auto& set : project::dist_names()) {
            if (set.find("%platform") == std::string::npos) continue;
            for (const auto& built_plat : built) dist::make(set, built_plat, project::root());
        }
    }
    Completed();
}

// Every library, then every application: what the tool builds by default.
void BuildLibApp(const StringList&) {
    BuildLibs({});
    BuildApps({});
}

// build for <platform> ?-version <version>? ?-threads yes|no?
void BuildForPlatform(const StringList& argv) {
    StringList args = argv;
    std::string plat = lshift(args);
    std::string version, threads = "yes";
    usage_error_on({tier::k_invalid}, [&] {
        foroption(args, {{"-version", [&] { version = lshift(args); }}, {"-threads", [&] { threads = lshift(args); }}},
                  true);
    });
    static const StringList k_yes{"yes", "1", "true"}, k_no{"no", "0", "false"};
    if (!contains(k_yes, threads) && !contains(k_no, threads))
        usage_error("Invalid -threads value: \"" + threads + "\"");
    BuildFor(plat, version, contains(k_yes, threads));
}

// Made when the tool runs, not at every start.
const tool::Subcommands& Subcommands() {
    static const tool::Subcommands table{
        .tool = "build",
        .table =
            {{.name = "libapp", .arity = Arity::exactly(0), .usage = "", .run = BuildLibApp},
             {.name = "lib", .arity = Arity::at_least(0), .usage = "?<name>...?", .run = BuildLibs},
             {.name = "app", .arity = Arity::at_least(0), .usage = "?<name>...?", .run = BuildApps},
             {.name = "all", .arity = Arity::exactly(0), .usage = "", .run = BuildAll},
             {.name = "for", .arity = Arity::at_least(1), .usage = "platform ?options...?", .run = BuildForPlatform}},
        .bare = [] { BuildLibApp({}); },
        .unknown = [](const std::string& word) { return "Unknown subcommand: \"" + word + "\""; }};
    return table;
}

void Execute(const StringList& args) { tool::dispatch(Subcommands(), args); }

}  // namespace

// Accepts any number of arguments, none included, because a bare "tavel build" builds everything
// through the bare handler. The project tree is required, as names, versions and output paths all
// come from it.
void tools::define_build() {
    tool::define("build",
                 {.description = "Build applications and libraries",
                  .arity = Arity::at_least(0),
                  .usage = "?subcommand? ?<args>...?",
                  .needstree = true},
                 k_help, Execute);
}
