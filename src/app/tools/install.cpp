#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_install() {
    tool::define("install", {"install", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"install\" tool is not available yet.");
    });
}
