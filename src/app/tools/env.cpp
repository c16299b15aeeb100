#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_env() {
    tool::define("env", {"env", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"env\" tool is not available yet.");
    });
}
