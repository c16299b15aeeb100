#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_basekit() {
    tool::define("basekit", {"basekit", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"basekit\" tool is not available yet.");
    });
}
