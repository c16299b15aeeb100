#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_info() {
    tool::define("info", {"info", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"info\" tool is not available yet.");
    });
}
