// Registers every tool of tavel, and the project elements and tree types, once,
// before the main routine runs.
#include "app/project/tavelinfo.hpp"
#include "app/registry/elements.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "app/trees/apptree.hpp"
#include "app/trees/libtree.hpp"

void tool::register_all() {
    static bool done = false;
    if (done) return;
    done = true;
#define TAVEL_REGISTER_TOOL(name) tools::define_##name();
    TAVEL_TOOLS(TAVEL_REGISTER_TOOL)
#undef TAVEL_REGISTER_TOOL
    // The project elements and tree types that the new tool and the project
    // preparation use.
    element::define_when_used([] {
        tavelinfo::define_element();
        apptree::define();
        libtree::define();
    });
}
