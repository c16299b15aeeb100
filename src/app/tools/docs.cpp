#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

void tools::define_docs() {
    tool::define("docs", {"docs", {0, tool::k_unbounded, ""}, false}, "", [](const StringList&) {
        fatal("The \"docs\" tool is not available yet.");
    });
}
