#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_config() {
    tool::define("config", {"config", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"config\" tool is not available yet.");
    });
}
