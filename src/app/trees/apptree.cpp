#include "app/trees/apptree.hpp"

#include <optional>

#include "app/packages/env.hpp"
#include "app/project/gentree.hpp"
#include "app/project/project.hpp"
#include "app/project/version.hpp"
#include "app/registry/elements.hpp"
#include "app/running/context.hpp"
#include "embedded/app.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/prepare.hpp"
#include "support/tcl.hpp"
#include "support/template.hpp"

namespace {

// Lines 4 and 8 to 10 keep their blanks.
const char* const k_help = R"(
    The "app" tree type creates a project tree skeleton for a Tcl
    application given a project name and an application name.

    The project name is used as the directory name for the root of the 
    project tree.  The application name is used as the name of the
    application loader file and the application package,

       <project>/bin/<appname>.tcl
       <project>/lib/app_<appname>/...
       <project>/test/app_<appname>/...
)";

//-------------------------------------------------------------------------
// Templates of the tree

std::string ProjectFile(const std::string& project, const std::string& appname, const std::string& tclversion) {
    return mapsubst(R"(
project %project 0.0a0 "Your project description"
homepage http://home.page.url
app %appname
require Tcl %tclversion

dist install {
    %apps
    docs/*.html
    docs/man*/*.html
    README.md
    LICENSE
}
)",
                    {{"project", project}, {"appname", appname}, {"tclversion", tclversion}});
}

// The man-page sections of an application project's documentation index.
const char* const k_man_sections = R"(<li><link "man1/index.html" "Section (1): Applications">
<li><link "man5/index.html" "Section (5): File Formats">
<li><link "mann/index.html" "Section (n): Tcl Commands">
<li><link "mani/index.html" "Section (i): Tcl Interfaces">
)";

//-------------------------------------------------------------------------
// Templates of the app element

// The shell that a loader run as a program restarts in: the one named for
// the project's Tcl (tclsh9.0 for "require Tcl 9.0", which Debian installs
// without a tclsh), else tclsh.
std::string LoaderShell(const std::string& requirement) {
    std::string xy = verxy(requirement.substr(0, requirement.find('-')));
    return xy.empty() ? std::string("tclsh") : "tclsh" + xy;
}

// The loader is app_loader.tcl.  Its exec line is a comment continuation for
// Tcl: the doubled backslash (one in the output) at the end of line 3 stays.
std::string Loader(const NamedValues& v) { return mapsubst(std::string(embedded::k_app_loader), v); }

std::string ManPage(const NamedValues& v) {
    return mapsubst(R"(
<manpage %appname(1) "%project %appname Application">

<section SYNOPSIS>

<itemlist>

<section DESCRIPTION>

TODO: General description of the %appname(1) application

<section USAGE>

TODO: Usage information for the %appname(1) application.

<section AUTHOR>

TBD<p>

<section "SEE ALSO">

TBD<p>

</manpage>
)",
                    v);
}

//-------------------------------------------------------------------------
// Templates of the package element

std::string PkgIndex(const NamedValues& v) {
    return mapsubst(banner("pkgIndex.tcl", "%package(n): pkgIndex file", BannerForm::Generated) + R"(
# -tavel-ifneeded-begin DO NOT EDIT BY HAND
package ifneeded %package %version [list source -encoding utf-8 [file join $dir pkgModules.tcl]]
# -tavel-ifneeded-end
)",
                    v);
}

std::string PkgModules(const NamedValues& v) {
    return mapsubst(banner("pkgModules.tcl", "%package(n): Package Loader", BannerForm::Generated) + R"(
#-------------------------------------------------------------------------
# Provide Package

# -tavel-provide-begin DO NOT EDIT BY HAND
package provide %package %version
# -tavel-provide-end

#-------------------------------------------------------------------------
# Require Packages

# -tavel-require-begin INSERT PACKAGE REQUIRES HERE
# -tavel-require-end

#-------------------------------------------------------------------------
# Get the library directory

namespace eval ::%package:: {
    variable library [file dirname [info script]]
}

source -encoding utf-8 [file join $::%package::library %module.tcl]
)",
                    v);
}

std::string MainTcl(const NamedValues& v) {
    return mapsubst(banner("main.tcl", "%package(n): main procedure", BannerForm::Plain) + R"(
#-------------------------------------------------------------------------
# Exported Commands

namespace eval ::%package {
    namespace export \\
        main
}

#-------------------------------------------------------------------------
# Commands

# main argv
#
# Dummy procedure

proc ::%package::main {argv} {
    puts "[tavelinfo project] [tavelinfo version]"
    puts ""
    puts "Args: <$argv>"
}
)",
                    v);
}

std::string PackageTcl(const NamedValues& v) {
    return mapsubst(banner("%package.tcl", "%package(n): Implementation File", BannerForm::Plain) + R"(
#-------------------------------------------------------------------------
# Exported Commands

namespace eval ::%package {
    namespace export \\
        hello
}

#-------------------------------------------------------------------------
# Commands

# hello args
#
# Dummy procedure

proc ::%package::hello {arglist} {
    puts "Hello, world!"
    puts "Args: <$arglist>"
}
)",
                    v);
}

std::string AllTests(const NamedValues& v) {
    return mapsubst(banner("all_tests.test", "%package(n): Test Suite", BannerForm::TestScript) + R"(
#-------------------------------------------------------------------------
# Load the tcltest package

if {[lsearch [namespace children] ::tcltest] == -1} {
    package require tcltest 2.3
    eval ::tcltest::configure $argv
}

::tcltest::configure  -testdir [file dirname [file normalize [info script]]]  -notfile all_tests.test

::tcltest::runAllTests
)",
                    v);
}

// The first test script of a package: `tests` are its tests, between the
// loading of the package and the cleanup.
std::string PackageTest(const NamedValues& v, const std::string& tests) {
    return mapsubst(banner("%package.test", "%package(n): Test Suite", BannerForm::TestScript) + R"(
#-------------------------------------------------------------------------
# Load the tcltest package

if {[lsearch [namespace children] ::tcltest] == -1} {
    package require tcltest 2.3
    eval ::tcltest::configure $argv
}

namespace import ::tcltest::test

#-------------------------------------------------------------------------
# Load the package to be tested

source -encoding utf-8 ../../lib/%package/pkgModules.tcl
namespace import ::%package::*

)" + tests + R"(
#-------------------------------------------------------------------------
# Cleanup

::tcltest::cleanupTests
)",
                    v);
}

// An application package's placeholder, which fails until the user replaces it.
const char* const k_placeholder_test = R"(#-------------------------------------------------------------------------
# Setup

# TBD

#-------------------------------------------------------------------------
# dummy

test dummy-1.1 {dummy test} -body {
    set a false
} -result {true}
)";

// A library package's first test, of its sample command: it passes until the
// user replaces it.
const char* const k_library_test = R"(#-------------------------------------------------------------------------
# hello

test hello-1.1 {hello greets and echoes its argument list} -body {
    hello {a b}
} -output "Hello, world!\nArgs: <a b>\n"
)";

//-------------------------------------------------------------------------
// Builders

// package ?main?
std::string PackageElement(const StringList& args) {
    precond(!args.empty(), "The package element needs a package name");
    const std::string& package = args[0];
    bool main = false;
    if (args.size() > 1) {
        std::optional<bool> flag = tcl::to_boolean(args[1]);
        precond(flag.has_value(), "The main flag must be a boolean: \"" + args[1] + "\"");
        main = *flag;
    }
    const NamedValues v{{"package", package},
                        {"project", project::name()},
                        {"description", project::description()},
                        {"version", project::version()},
                        {"module", main ? "main" : package}};
    GeneratedFiles files{
        {"lib/" + package + "/pkgIndex.tcl", PkgIndex(v)},
        {"lib/" + package + "/pkgModules.tcl", PkgModules(v)},
        {"test/" + package + "/all_tests.test", AllTests(v)},
        {"test/" + package + "/" + package + ".test", PackageTest(v, main ? k_placeholder_test : k_library_test)}};
    if (main) {
        files.emplace_back("lib/" + package + "/main.tcl", MainTcl(v));
    } else {
        files.emplace_back("lib/" + package + "/" + package + ".tcl", PackageTcl(v));
    }
    gentree(files);
    return {};
}

// appname
std::string AppElement(const StringList& args) {
    precond(!args.empty(), "The app element needs an application name");
    const std::string& appname = args[0];
    const NamedValues v{{"appname", appname},
                        {"project", project::name()},
                        {"description", project::description()},
                        {"pkgname", "app_" + appname},
                        {"tclversion", project::require_version("Tcl")},
                        {"tclsh", LoaderShell(project::require_version("Tcl"))}};
    gentree({{"bin/" + appname + ".tcl", Loader(v)}, {"docs/man1/" + appname + ".manpage", ManPage(v)}});
    os::setexecutable(project::root({"bin", appname + ".tcl"}));
    element::generate("package", {"app_" + appname, "1"});
    return {};
}

// The application's name also names its package namespace, the variables that
// the loader reads as $::app_<name>::library, and its man page.
void CheckAppName(const std::string& appname) {
    if (!apptree::plain_name(appname)) {
        fatal(outdent(R"(
            The application name ")" +
                      appname + R"(" cannot be used for a new project:
            its package, Tcl variables and man page need a name of letters,
            digits and underscores only, at most 200 of them.
        )"));
    }
}

// project appname
void AppTree(const StringList& args) {
    const std::string& name = args.at(0);
    const std::string& appname = args.at(1);
    apptree::check_name("project", name);
    apptree::check_name("name", appname);
    CheckAppName(appname);
    apptree::start_tree("an \"app\" tree", name, ProjectFile(name, appname, apptree::new_tcl_version()));
    gentree({{"docs/index.taveldoc", apptree::doc_index(project::name(), k_man_sections)}});
    element::generate("tavelinfo");
    element::generate("app", {appname});
}

}  // namespace

void apptree::define() {
    tree::define(
        {.name = "app", .usage = "project appname", .arity = Arity::exactly(2), .command = AppTree, .help = k_help});
    element::define_public("app", "appname", Arity::exactly(1), AppElement,
                           {.statement = "app", .paths = [](const std::string& app) {
                                return StringList{"bin/" + app + ".tcl", "docs/man1/" + app + ".manpage",
                                                  "lib/app_" + app, "test/app_" + app};
                            }});
    element::define_public("package", "package", Arity::exactly(1), PackageElement,
                           {.statement = "provide", .paths = [](const std::string& package) {
                                return StringList{"lib/" + package, "test/" + package};
                            }});
}

std::string apptree::new_tcl_version() {
    // The major and minor version only: a project made where the shell is
    // 8.6.13 must still start on an 8.6.12 shell elsewhere.
    std::string ver = verxy(env::versionof("tclsh"));
    if (!ver.empty()) return ver;
    auto [major, minor] = tcl::version();
    return std::to_string(major) + "." + std::to_string(minor);
}

// A name becomes a directory and file names: one that the project file would
// refuse (or that it would read otherwise, such as a name with blanks around
// it) is refused before anything is written, so that no name can place files
// outside the tree.
void apptree::check_name(const std::string& var, const std::string& value) {
    std::string prepared = value;
    fatal_on({tier::k_invalid}, std::string("Error in ") + project::k_project_file + ": ", [&] {
        prepare(var, prepared, {prep::required(), prep::file()});
        if (prepared != value)
            invalid("Input \"" + var + "\" contains illegal characters or whitespace: \"" + value + "\"");
    });
}

bool apptree::plain_name(const std::string& name) {
    // Its files are named after it, app_<name>.tcl and <name>.manpage among
    // them, and a file system allows 255 bytes to a name.
    if (name.empty() || name.size() > k_max_name) return false;
    for (unsigned char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

void apptree::start_tree(const std::string& what, const std::string& name, const std::string& project_file) {
    std::string proot = file_join(os::pwd(), name);
    print("Creating " + what + " at " + proot + "/...");
    project::newroot(proot);
    gentree({{project::k_project_file, project_file}});
    project::loadinfo();
    context::check();
    gentree({{"README.md", readme(project::name())}});
}

std::string apptree::doc_index(const std::string& project, const std::string& sections) {
    return mapsubst(R"(
<document "%project Documentation Tree">

<preface general "General Documents">

TBD<p>

<preface man "Man Pages">

<ul>
)" + sections + R"(</ul><p>

</document>
)",
                    {{"project", project}});
}

std::string apptree::readme(const std::string& project) {
    return mapsubst(R"(
# %project

A description of your new project.
)",
                    {{"project", project}});
}
