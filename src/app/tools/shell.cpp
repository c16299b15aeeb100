// The shell tool: a console on the project's code.
#include "app/packages/env.hpp"
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/running/context.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/process.hpp"

namespace {

const char* const k_help = R"(
        The "tavel shell" tool opens a Tkcon console window on the code in
        the project tree, allowing interactive testing.

        If the project defines an application, the application's loader
        script is loaded.
    )";

void Execute(const StringList&) {
    const std::string what = "open the console";
    context::require_tclsh(what);
    // tkcon is a Tcl script run by the project's shell; it sources the loader at start-up.
    StringList loader;
    if (project::gotapp()) loader.push_back(project::app_loader(project::app_names().front()));
    proc::Invocation console =
        context::tclsh_run({.script = env::pathto("tkcon"), .args = loader, .dir = project::root()});
    context::keep_run_effects(console);
    // The console talks in its window: what it prints is dropped, what it
    // complains about on standard error fails the run.
    proc::Result r = proc::run_quiet(console);
    if (!r.started) fatal("Tavel cannot " + what + ": " + r.start_error);
    if (r.exited_ok() && r.err.empty()) return;
    // Tk's first words say why it has no window; its trace adds nothing.
    std::string first = r.err.substr(0, r.err.find('\n'));
    if (starts_with(first, "no display name") || starts_with(first, "couldn't connect to display")) {
        fatal("tavel shell needs a display for the console window (" + first +
              "): set DISPLAY, or run it as \"xvfb-run -a tavel shell\".");
    }
    fatal("The console " + console.argv[1] + " failed:\n" + proc::failure_message(r));
}

}  // namespace

void tools::define_shell() {
    tool::define("shell",
                 {.description = "Opens a shell console on the project code.",
                  .arity = Arity::exactly(0),
                  .usage = "",
                  .needstree = true},
                 k_help, Execute);
}
