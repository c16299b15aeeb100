#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_dist() {
    tool::define("dist", {"dist", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"dist\" tool is not available yet.");
    });
}
