#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_replace() {
    tool::define("replace", {"replace", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"replace\" tool is not available yet.");
    });
}
