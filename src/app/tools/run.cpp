#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_run() {
    tool::define("run", {"run", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"run\" tool is not available yet.");
    });
}
