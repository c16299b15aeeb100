#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_deps() {
    tool::define("deps", {"deps", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"deps\" tool is not available yet.");
    });
}
