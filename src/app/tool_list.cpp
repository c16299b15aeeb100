// Registers every tool of tavel, once, before the main routine runs.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"

void tool::register_all() {
    static bool done = false;
    if (done) return;
    done = true;
#define TAVEL_REGISTER_TOOL(name) tools::define_##name();
    TAVEL_TOOLS(TAVEL_REGISTER_TOOL)
#undef TAVEL_REGISTER_TOOL
}
