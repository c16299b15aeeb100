#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_build() {
    tool::define("build", {"build", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"build\" tool is not available yet.");
    });
}
