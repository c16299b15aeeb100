// The install tool: puts built applications and libraries on this machine.
#include "app/packages/teacup.hpp"
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"

namespace {

// Three lines end in a blank; keep them.
const char* const k_help = R"(
        The "tavel install" tool installs the project's applications and 
        provided libraries for use on the local system.  Applications are
        installed into the user's ~/bin directory, and libraries are installed
        into the local teapot repository.

        By default, all applications and libraries listed in project.tavel 
        are installed.

        tavel install app ?<name>...?
            Install all applications.  Optionally, install the named
            applications.

        tavel install lib ?<name>...?
            Install all libraries.  Optionally, install the named libraries.

        "tavel install" will output warnings for apps or libs that haven't
        been built.

        NOTE: "tavel install" doesn't build anything.  To ensure you're 
        installing the latest code, do a "tavel build" first.
    )";

void InstallTclLib(const std::string& lib) {
    if (!contains(project::provide_names(), lib))
        usage_error("No such library is provided in project.tavel: \"" + lib + "\"" +
                    valid_names_note(lib, project::provide_names(), "the project's libraries"));
    std::string source = project::root({".tavel", "teapot", project::provide_zipfile(lib)});
    if (!is_regular_file(source))
        fatal("Cannot finish installation:\n--> Library .zip '" + file_tail(source) + "' has not been built.");
    print("Installing lib " + lib + " to local teapot...");
    teacup::shown_as_fatal([&] { teacup::installfile(source); });
}

void InstallTclApp(const std::string& app) {
    if (!contains(project::app_names(), app)) {
        usage_error("No such application in project.tavel: \"" + app + "\"" +
                    valid_names_note(app, project::app_names(), "the project's applications"));
    }
    std::string source = project::root({"bin", project::app_exename(app)});
    if (!is_regular_file(source))
        fatal("Cannot finish installation:\n--> Executable '" + file_tail(source) + "' has not been built.");
    std::string dest = os::normalize("~/bin/" + os::exefile(app));
    print("Installing app " + file_tail(source) + " as " + dest);
    // A ~/bin that cannot be written is the user's to mend.
    // The copy goes through a temporary file renamed over the destination, so
    // that an installed program that is running can be replaced and a link
    // standing there is replaced rather than written through.
    fatal_on({tier::k_posix}, "Cannot install app " + app + ": ", [&] { copy_program(source, dest); });
}

void Execute(const StringList& argv) {
    StringList names = argv;
    std::string type = lshift(names);
    // An empty first word is a target type too, and not one of the two.
    if (!argv.empty() && type != "app" && type != "lib") usage_error("Usage: " + tool::usage("install"));
    if (type != "app")
        for (const auto& lib : names.empty() ? project::provide_names() : names) InstallTclLib(lib);
    if (type != "lib")
        for (const auto& app : names.empty() ? project::app_names() : names) InstallTclApp(app);
}

}  // namespace

void tools::define_install() {
    tool::define("install",
                 {.description = "Install applications and libraries",
                  .arity = Arity::at_least(0),
                  .usage = "?app|lib? ?<name>...?",
                  .needstree = true},
                 k_help, Execute);
}
