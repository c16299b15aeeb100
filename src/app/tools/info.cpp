// The info tool: the project's metadata on the console.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "app/project.hpp"
#include "support/dictable.hpp"
#include "support/output.hpp"

namespace {

// The first line ends in a blank; keep it.
const char* const k_help = R"(
        The "tavel info" tool displays the project's metadata to the console 
        in human-readable form.
    )";

void Execute(const StringList&) {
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
                  .arity = Arity::exactly(0),
                  .usage = "",
                  .needstree = true}, k_help, Execute);
}
