#include "app/context.hpp"

#include "app/config.hpp"
#include "app/env.hpp"
#include "app/project.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace context {

void startup() {
    project::findroot();
    config::init();
}

void prepare_project() {
    if (!project::intree()) {
        fatal(outdent(R"(
            This tool can only be used in a project tree.
            See "tavel help" for more information.
        )"));
    }
    // The shell's version is needed once the project file has been read.
    env::prefetch_versionof("tclsh");
    project::loadinfo();
    project::tavelinfo_save();
    // The tool runs with the project's warnings already on the console.
    flush_output();
}

void ExecuteScript(const std::string& script, const StringList& args) {
    os::setenv("TCLLIBPATH", tcl::merge(project::libpath()));
    StringList argv{env::pathto("tclsh"), script};
    argv.insert(argv.end(), args.begin(), args.end());
    proc::Result r = proc::run(proc::Invocation{.argv = argv});
    if (!r.exited_ok()) {
        print("");
        fatal("Error while running " + file_tail(script) + ": " + proc::describe_failure(r));
    }
}

}  // namespace context
