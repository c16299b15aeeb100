// The tools of tavel, listed once.  Each tool's file defines its registration
// function `tools::define_<name>()`; the list below declares those functions
// and, in tool_list.cpp, calls them in this order.
#pragma once

#define TAVEL_TOOLS(X) \
    X(add)             \
    X(basekit)         \
    X(build)           \
    X(config)          \
    X(deps)            \
    X(dist)            \
    X(docs)            \
    X(env)             \
    X(help)            \
    X(info)            \
    X(install)         \
    X(new)             \
    X(replace)         \
    X(run)             \
    X(shell)           \
    X(teapot)          \
    X(test)            \
    X(version)

namespace tools {
#define TAVEL_DECLARE_TOOL(name) void define_##name();
TAVEL_TOOLS(TAVEL_DECLARE_TOOL)
#undef TAVEL_DECLARE_TOOL
}  // namespace tools
