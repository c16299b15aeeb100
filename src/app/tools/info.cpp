// The info tool: the project's metadata on the console.
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/running/context.hpp"
#include "app/tools/tools.hpp"
#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

#include <nlohmann/json.hpp>

namespace {

// The first line ends in a blank; keep it.
const char* const k_help = R"(
        The "tavel info" tool displays the project's metadata to the console 
        in human-readable form.

        tavel info -json
            Prints the same facts as one JSON object, for scripts and
            editors, with the warnings of the project's preparation in its
            "warnings" list; nothing else is printed.  --json does the same.
    )";

// The same facts as the tables, and the home page and distribution patterns
// besides, as one JSON object for scripts and editors.
void PrintJson() {
    nlohmann::ordered_json info;
    info["project"] = project::name();
    info["version"] = project::version();
    info["description"] = project::description();
    info["homepage"] = project::homepage();
    info["root"] = project::root();
    info["applications"] = nlohmann::ordered_json::array();
    for (const auto& app : project::app_names()) {
        info["applications"].push_back(
            {{"name", app}, {"exetype", project::app_exetype(app)}, {"gui", project::app_gui(app)}});
    }
    info["provides"] = project::provide_names();
    info["requires"] = nlohmann::ordered_json::array();
    for (const auto& pkg : project::require_names(true)) {
        info["requires"].push_back(
            {{"name", pkg}, {"version", project::require_version(pkg)}, {"local", project::require_local(pkg)}});
    }
    info["distributions"] = nlohmann::ordered_json::array();
    for (const auto& dist : project::dist_names()) {
        info["distributions"].push_back({{"name", dist}, {"patterns", project::dist_pattern_list(dist)}});
    }
    // What the project's preparation would have printed before the tables.
    info["warnings"] = context::kept_warnings();
    // Names and paths may hold bytes that are no UTF-8; they become U+FFFD.
    print(info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Execute(const StringList& args) {
    if (!args.empty()) {
        // Only the one switch; anything else is the usage error of a tool without arguments.
        if (args != StringList{"-json"}) checkargs("tavel info", Arity::exactly(0), "", args);
        PrintJson();
        return;
    }
    print(project::header());
    print("");
    print("Project Tree:");
    print("    " + project::root());
    print("");

    const dictable::FormatOptions table{"    ", "  ", {}, false, {}, {}};

    if (project::gotapp()) {
        print("Applications:");
        dictable::Table apps;
        for (const auto& app : project::app_names()) {
            apps.push_back({{"Name", app},
                            {"Mode", project::app_gui(app) ? "GUI" : "Console"},
                            {"ExeType", project::app_exetype(app)}});
        }
        dictable::FormatOptions with_headers = table;
        with_headers.showheaders = true;
        dictable::puts(apps, with_headers);
        print("");
    }

    StringList libs = project::provide_names();
    if (got(libs)) {
        print("Provided Libraries:");
        for (const auto& lib : libs) print("    " + lib + "(n)");
        print("");
    }

    StringList reqs = project::require_names(true);
    if (got(reqs)) {
        print("Required Packages:");
        dictable::Table rows;
        for (const auto& pkg : reqs) {
            rows.push_back({{"name", pkg},
                            {"version", project::require_version(pkg)},
                            {"local", project::require_local(pkg) ? " (local)" : ""}});
        }
        dictable::puts(rows, table);
        print("");
    }

    StringList dists = project::dist_names();
    if (got(dists)) {
        print("Distribution Sets:");
        for (const auto& d : dists) print("    " + d);
    }
}

}  // namespace

void tools::define_info() {
    tool::define("info",
                 {.description = "Displays the project metadata to the console.",
                  .arity = Arity{0, 1},
                  .usage = "",
                  .needstree = true,
                  .json = true},
                 k_help, Execute);
}
