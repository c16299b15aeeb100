#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_shell() {
    tool::define("shell", {"shell", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"shell\" tool is not available yet.");
    });
}
