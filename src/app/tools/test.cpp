#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_test() {
    tool::define("test", {"test", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"test\" tool is not available yet.");
    });
}
