#include "app/running/context.hpp"

#include <cstdlib>

#include "app/packages/env.hpp"
#include "app/packages/teacup.hpp"
#include "app/project/project.hpp"
#include "app/project/tavelinfo.hpp"
#include "app/settings/config.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/tcl_version.hpp"

namespace context {

void startup() {
    // The tree's own settings (project.tclsh) are read when first asked for.
    config::init(project::findroot() ? file_join({project::root(), ".tavel", "tavel.config"}) : std::string());
}

namespace {
StringList g_kept_warnings;

// Each warning ends with an empty line.
StringList Paragraphs(const std::string& text) {
    StringList paragraphs;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\n\n", at);
        std::string paragraph = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!paragraph.empty() && paragraph.back() == '\n') paragraph.pop_back();
        if (!trim(paragraph).empty()) paragraphs.push_back(paragraph);
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return paragraphs;
}

void Prepare() {
    if (!project::intree()) {
        fatal(outdent(R"(
            This tool can only be used in a project tree.
            See "tavel help" for more information.
        )"));
    }
    // The shell's version is needed once the project file has been read.
    env::prefetch_versionof("tclsh");
    project::loadinfo();
    check();
    // A file where a generated one goes (someone else's clone may hold one)
    // is the user's to move.
    fatal_on({tier::k_posix},
             "Cannot bring the project's generated files up to date: ", [] { project::tavelinfo_save(); });
}
}  // namespace

void prepare_project(Warnings warnings) {
    if (warnings == Warnings::Print) {
        Prepare();
        // The tool runs with the project's warnings already on the console.
        flush_output();
        return;
    }
    OutputDiversion diversion;
    Prepare();
    g_kept_warnings = Paragraphs(diversion.take());
}

const StringList& kept_warnings() { return g_kept_warnings; }

void check() {
    env::TclshChoice choice = env::tclsh_choice();
    if (!choice.note.empty()) {
        print("WARNING: " + choice.note);
        print("");
    }
    std::string tclsh = choice.path;
    if (tclsh.empty()) {
        print(outdent(R"(
            WARNING: Tavel cannot find the platform tclsh; it isn't
            on the PATH.  Please install ActiveTcl, or identify the
            correct tclsh using 'tavel config helper.tclsh'.
        )"));
        print(env::missing_tclsh_hint());
        print("");
        return;
    }
    // The shell's version comes from running it, the slowest step of a project
    // run; the warnings take their place in the output once it is known.
    print_deferred([] {
        std::string ver = env::versionof("tclsh");
        if (ver.empty()) {
            return std::string(
                "WARNING: Tavel cannot identify the version of the \n"
                "current tclsh.  This implies that Tavel cannot execute\n"
                "it.  Please verify that the tclsh is working properly.\n\n");
        }
        std::string reqver = project::require_version("Tcl");
        // A shell that answers with something that is no version at all (a
        // broken tclsh printing "hello world") satisfies no requirement.
        if (tcl::satisfies(ver, {reqver})) return std::string();
        return "WARNING: Your project requires Tcl " + reqver +
               ", but the current\n"
               "tclsh is for Tcl " +
               ver +
               ".  Please change your requirement,\n"
               "or install the desired version of Tcl.\n\n";
    });
}

void ExecuteScript(const std::string& script, const StringList& args) {
    require_tclsh("run " + file_tail(script));
    proc::Invocation run = tclsh_run({.script = script, .args = args});
    keep_run_effects(run);
    proc::Result r = proc::run(run);
    if (!r.exited_ok()) {
        print("");
        fatal("Error while running " + file_tail(script) + ": " + proc::describe_failure(r));
    }
}

std::string require_tclsh(const std::string& what) {
    std::string tclsh = env::pathto("tclsh");
    if (tclsh.empty()) {
        fatal("Tavel cannot " + what + ": there is no Tcl shell.  None of " + join(env::tclsh_names(), ", ") +
              "\nis on the PATH, and none is configured.\n" + env::missing_tclsh_hint());
    }
    return tclsh;
}

proc::Invocation tclsh_run(const TclshRun& run) {
    StringList argv{env::pathto("tclsh"), run.script};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    // The project's packages first, then those of a repository that the shell
    // is not linked to by teacup (tavel's own teapot, once it exists).
    StringList path = project::libpath();
    for (const auto& dir : teacup::shell_libpath())
        if (is_directory(dir)) path.push_back(dir);
    return {.argv = argv, .dir = run.dir, .env = {{"TCLLIBPATH", tcl::merge(path)}}};
}

// User scripts, run, shell and the test runner leave TCLLIBPATH set and, where
// they start the child elsewhere, this process in the child's directory: later
// children that are started without an environment or directory of their own
// (the release build's steps after its tests) inherit both, as they always
// have.  Nothing else in tavel changes its own directory or environment for a
// child; the child itself gets both from its invocation.
void keep_run_effects(const proc::Invocation& run) {
    for (const auto& [name, value] : run.env) {
        if (value) {
            os::setenv(name, *value);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    if (!run.dir.empty()) os::cd(run.dir);
}

}  // namespace context
