#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_new() {
    tool::define("new", {"new", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"new\" tool is not available yet.");
    });
}
