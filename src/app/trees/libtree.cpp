#include "app/trees/libtree.hpp"

#include "app/project/gentree.hpp"
#include "app/project/project.hpp"
#include "app/registry/elements.hpp"
#include "app/trees/apptree.hpp"
#include "support/error.hpp"
#include "support/template.hpp"

namespace {

// Line 4 keeps its blank, and lines 8 to 10 their indentation.
const char* const k_help = R"(
    The "lib" tree type creates a project tree skeleton for a Tcl
    library given a project name and a package name.

    The project name is used as the directory name for the root of the 
    project tree.  The package name is used as the name of the library
    package, of its test suite and of its man page,

       <project>/lib/<package>/...
       <project>/test/<package>/...
       <project>/docs/mann/<package>.manpage
)";

// Only the three keys of the map are filled in here. %libs is not one of them: it belongs to the
// dist block of the project file itself and has to reach that file as it stands.
std::string ProjectFile(const std::string& project, const std::string& package, const std::string& tclversion) {
    return mapsubst(R"(
project %project 0.0a0 "Your project description"
homepage http://home.page.url
provide %package
require Tcl %tclversion

dist install {
    %libs
    docs/*.html
    docs/mann/*.html
    README.md
    LICENSE
}
)",
                    {{"project", project}, {"package", package}, {"tclversion", tclversion}});
}

// The package's man page documents the sample command that the package
// element writes.
std::string ManPage(const std::string& project, const std::string& package) {
    return mapsubst(R"(
<manpage %package(n) "%project %package Package">

<section SYNOPSIS>

<pre>
package require %package
namespace import ::%package::*
</pre>

<itemlist>

<section DESCRIPTION>

TODO: General description of the %package(n) package.

<section COMMANDS>

<deflist>

<defitem hello {hello <i>arglist</i>}>

Prints a greeting and then the <i>arglist</i>.<p>

</deflist>

<section AUTHOR>

TBD<p>

<section "SEE ALSO">

TBD<p>

</manpage>
)",
                    {{"project", project}, {"package", package}});
}

// project package
void LibTree(const StringList& args) {
    const std::string& name = args.at(0);
    const std::string& package = args.at(1);
    apptree::check_name("project", name);
    apptree::check_name("name", package);
    // The package's namespace and its $::<package>::library variable take
    // its name, and so does its man page.
    if (!apptree::plain_name(package) || package == "tavelinfo") {
        fatal(outdent(R"(
            The package name ")" +
                      package + R"(" cannot be used for a new project:
            its namespace, Tcl variables and man page need a name of letters,
            digits and underscores only, at most 200 of them, other than "tavelinfo".
        )"));
    }
    apptree::start_tree("a \"lib\" tree", name, ProjectFile(name, package, apptree::new_tcl_version()));
    const std::string sections = "<li><link \"mann/index.html\" \"Section (n): Tcl Commands\">\n";
    gentree({{"docs/index.taveldoc", apptree::doc_index(project::name(), sections)},
             {"docs/mann/" + package + ".manpage", ManPage(project::name(), package)}});
    element::generate("package", {package});
}

}  // namespace

void libtree::define() {
    tree::define(
        {.name = "lib", .usage = "project package", .arity = Arity::exactly(2), .command = LibTree, .help = k_help});
}
