// The env tool: the development environment as tavel sees it.
#include "app/config.hpp"
#include "app/env.hpp"
#include "app/self_info.hpp"
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"

namespace {

const char* const k_help = R"(
        The "tavel env" tool displays information about the development
        environment as seen by Tavel: the tclsh and other tools it is using,
        whether or not it can find them, and how it found them.

        tavel env reset
            Tavel keeps the versions that the tclsh and teacup report, so
            that it need not ask an unchanged program again.  This forgets
            them, then displays the environment with every version asked
            afresh.  (A tclsh or teacup that is a script is asked every
            time anyway: what it runs may change while it stays the same.)
    )";

void Execute(const StringList& args) {
    if (!args.empty()) {
        if (args[0] != "reset") fatal("Unknown subcommand: \"tavel env " + args[0] + "\"");
        std::string forgotten = env::forget_kept();
        env::reset();
        if (!forgotten.empty()) {
            print("Forgot the helper versions kept in " + forgotten + ".");
            print("");
        }
    }
    print("Tavel " + std::string(self_info::k_version) + " thinks it is running on " + os::name() + ".");
    print("");
    std::string teapot = env::pathof("teapot");
    print("Local Teapot: " + teapot);
    print("");
    print("Helper Tools:");

    dictable::Table table;
    for (const char* helper : {"tclsh", "tkcon", "teacup", "tclapp", "basekit.tcl", "basekit.tk", "teapot-pkg"}) {
        std::string path = env::pathto(helper);
        std::string code = path.empty() || !is_regular_file(path) ? "!" : " ";
        code += config::get(std::string("helper.") + helper).empty() ? " " : "+";
        std::string shown = path.empty() ? "(NOT FOUND)" : path;
        std::string version = env::versionof(helper);
        if (!version.empty()) shown += " (v" + version + ")";
        table.push_back({{"code", code}, {"tool", helper}, {"path", shown}});
    }
    dictable::puts(table, {.sep = "  "});

    print("");
    print("!  - Helper tool could not be found on disk.");
    print("+  - Path is configured explicitly.");
    if (env::pathto("teacup").empty()) {
        print("");
        print("Without teacup, tavel's built-in package manager is in use: it keeps the");
        print("packages in the Local Teapot above.");
    }
}

}  // namespace

void tools::define_env() {
    tool::define("env",
                 {.description = "Describes the development environment.",
                  .arity = Arity{0, 1},
                  .usage = "?reset?",
                  .needstree = false}, k_help, Execute);
}
