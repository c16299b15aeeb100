// The env tool: the development environment as tavel sees it.
#include "app/packages/env.hpp"
#include "app/cli/self_info.hpp"
#include "app/packages/teacup.hpp"
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/settings/config.hpp"
#include "app/tools/tools.hpp"
#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/platform.hpp"

#include <nlohmann/json.hpp>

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

        tavel env -json
            Prints the same report as one JSON object, for scripts and
            editors: the platform, the local teapot, and each helper's
            path, version and how it was found: "found" (a file on disk),
            "configured" (its path set in the configuration) and "code",
            the table's code as words: "missing" for "!", "configured"
            for "+".  --json does the same.
    )";

// The order here is the order of the table rows and of the JSON array. Each name also serves as
// the key for env::pathto and env::versionof and, behind "helper.", for the configuration.
const char* const k_helpers[] = {"tclsh", "tkcon", "teacup", "tclapp", "basekit.tcl", "basekit.tk", "teapot-pkg"};

// What tavel knows of one helper: where it is, whether that is a file on disk,
// and whether the configuration names it.
struct Helper {
    std::string path;
    bool found = false;
    bool configured = false;
};

Helper Look(const std::string& helper) {
    Helper h;
    h.path = env::pathto(helper);
    h.found = !h.path.empty() && is_regular_file(h.path);
    h.configured = !config::get("helper." + helper).empty();
    return h;
}

// The table's two-character code: "!" when the helper is not on disk, "+" when
// its path is configured.
std::string Code(const Helper& h) { return std::string(h.found ? " " : "!") + (h.configured ? "+" : " "); }

// Inside a tree the project's `require Tcl` chooses the shell, so the project
// file is read; what stops it is said beside the choice, and the report goes on.
std::string ReadProject() {
    if (!project::intree() || project::loaded()) return {};
    try {
        project::loadinfo();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// Which Tcl shell the runs here get, and why.
void PrintShellChoice(const std::string& unreadable) {
    env::TclshChoice choice = env::tclsh_choice();
    print("");
    print(std::string(project::intree() ? "Tcl shell of this project: " : "Tcl shell: ") +
          (choice.path.empty() ? "(NOT FOUND)" : choice.path));
    print("    " + choice.why + ".");
    if (!choice.note.empty()) print("    Not used: " + replace_all(choice.note, "\n", "\n    "));
    if (!unreadable.empty()) print("    The project file was not read: " + replace_all(unreadable, "\n", "\n    "));
    if (choice.path.empty()) print("    " + env::missing_tclsh_hint());
}

// The same facts as the report, as one JSON object for scripts and editors.
// The code is a list of words: "missing" for the table's "!", "configured" for
// its "+".
void PrintJson(const StringList&) {
    std::string unreadable = ReadProject();
    auto or_null = [](const std::string& s) {
        return s.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s);
    };
    nlohmann::ordered_json env;
    env["version"] = self_info::k_version;
    env["os"] = os::name();
    env["platform"] = platform::identify();
    env["teapot"] = or_null(teacup::default_teapot());
    env["helpers"] = nlohmann::ordered_json::array();
    for (const char* name : k_helpers) {
        Helper h = Look(name);
        nlohmann::ordered_json code = nlohmann::ordered_json::array();
        if (!h.found) code.push_back("missing");
        if (h.configured) code.push_back("configured");
        env["helpers"].push_back({{"name", name},
                                  {"path", or_null(h.path)},
                                  {"version", or_null(env::versionof(name))},
                                  {"code", code},
                                  {"found", h.found},
                                  {"configured", h.configured}});
    }
    env::TclshChoice choice = env::tclsh_choice();
    env["tclsh"] = {{"path", or_null(choice.path)},    {"version", or_null(env::versionof("tclsh"))},
                    {"source", choice.source},         {"why", choice.why},
                    {"refused", or_null(choice.note)}, {"project_file_error", or_null(unreadable)}};
    env["package_manager"] = env::pathto("teacup").empty() ? "built-in" : "teacup";
    // Paths may hold bytes that are no UTF-8; they become U+FFFD.
    print(env.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Report() {
    std::string unreadable = ReadProject();
    print("Tavel " + std::string(self_info::k_version) + " thinks it is running on " + os::name() + ".");
    print("");
    std::string teapot = teacup::default_teapot();
    print("Local Teapot: " + teapot);
    print("");
    print("Helper Tools:");

    dictable::Table table;
    for (const char* helper : k_helpers) {
        Helper h = Look(helper);
        std::string shown = h.path.empty() ? "(NOT FOUND)" : h.path;
        std::string version = env::versionof(helper);
        if (!version.empty()) shown += " (v" + version + ")";
        table.push_back({{"code", Code(h)}, {"tool", helper}, {"path", shown}});
    }
    dictable::puts(table, {.sep = "  "});

    print("");
    print("!  - Helper tool could not be found on disk.");
    print("+  - Path is configured explicitly.");
    PrintShellChoice(unreadable);
    if (env::pathto("teacup").empty()) {
        print("");
        print("Without teacup, tavel's built-in package manager is in use: it keeps the");
        print("packages in the Local Teapot above.");
    }
}

// Both clearing calls must come before Report, which would otherwise show the remembered versions.
// An empty result from forget_kept means there is no place to name, and the message is left out.
void Reset(const StringList&) {
    std::string forgotten = env::forget_kept();
    env::reset();
    if (!forgotten.empty()) {
        print("Forgot the helper versions kept in " + forgotten + ".");
        print("");
    }
    Report();
}

// The tool's own argument count lets no subcommand take an argument.
// Made when the tool runs, not at every start.
const tool::Subcommands& Subcommands() {
    static const tool::Subcommands table{
        .tool = "env",
        .table = {{.name = "-json", .arity = Arity::exactly(0), .usage = "", .run = PrintJson},
                  {.name = "reset", .arity = Arity::exactly(0), .usage = "", .run = Reset}},
        .bare = Report,
        .unknown = [](const std::string& word) { return "Unknown subcommand: \"tavel env " + word + "\""; }};
    return table;
}

void Execute(const StringList& args) { tool::dispatch(Subcommands(), args); }

}  // namespace

void tools::define_env() {
    tool::define("env",
                 {.description = "Describes the development environment.",
                  .arity = Arity{0, 1},
                  .usage = "?reset?",
                  .needstree = false,
                  .json = true},
                 k_help, Execute);
}
