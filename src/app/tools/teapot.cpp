#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_teapot() {
    tool::define("teapot", {"teapot", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"teapot\" tool is not available yet.");
    });
}
