// scripts/check-layers, which scripts/test runs before the build: it passes on
// the sources as they are, and fails naming the file and line on a copy of
// them with one include that breaks a layer, however the include is spelled.
#include "harness.hpp"

#include <algorithm>
#include <filesystem>

#include "support/files.hpp"

namespace {

class CheckLayersTest : public CliTest {
protected:
    // A copy of the source tree's src/ and runtime/ under root()/tree.
    std::string copy_sources() {
        std::string tree = root() + "/tree";
        std::filesystem::create_directories(tree);
        for (const char* dir : {"src", "runtime"})
            std::filesystem::copy(source_path(dir), tree + "/" + dir, std::filesystem::copy_options::recursive);
        return tree;
    }

    RunResult check(const std::string& tree) { return run({source_path("scripts/check-layers"), tree}); }
};

TEST_F(CheckLayersTest, TheSourcesPass) {
    RunResult r = check(source_path(""));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CheckLayersTest, OneBadIncludeFailsNamingTheFile) {
    struct Case {
        const char* file;     // in the tree
        const char* include;  // the line added at its end
        const char* fault;    // what the report says of it
    };
    const Case cases[] = {
        {"src/support/os.cpp", "#include \"app/project/project.hpp\"",
         "src/support/os.cpp:LINE: src/support includes app/project/project.hpp"},
        {"src/support/text.hpp", "#include \"docs/macro.hpp\"",
         "src/support/text.hpp:LINE: src/support includes docs/macro.hpp"},
        {"src/docs/macro.cpp", "#include \"app/registry/tool.hpp\"",
         "src/docs/macro.cpp:LINE: src/docs includes app/registry/tool.hpp"},
        {"src/app/project/version.cpp", "#include <tcl.h>",
         "src/app/project/version.cpp:LINE: includes <tcl.h>, which only the Tcl wrapper (src/support/tcl.cpp) may"},
        // The files beside the wrapper build on tcl.hpp, as everything else does.
        {"src/support/tcl_unicode.cpp", "#include <tcl.h>",
         "src/support/tcl_unicode.cpp:LINE: includes <tcl.h>, which only the Tcl wrapper (src/support/tcl.cpp) may"},
        {"src/app/project/sync.cpp", "#include \"app/running/context.hpp\"",
         "src/app/project/sync.cpp:LINE: src/app/project includes app/running/context.hpp, which lies above it"},
        // An include relative to the file counts as what it names.
        {"src/app/project/sync.cpp", "#include \"../tools/tools.hpp\"",
         "src/app/project/sync.cpp:LINE: src/app/project includes ../tools/tools.hpp (src/app/tools/tools.hpp), "
         "which lies above it"},
        {"src/support/text.cpp", "#include \"../app/cli/main_routine.hpp\"",
         "src/support/text.cpp:LINE: src/support includes ../app/cli/main_routine.hpp (src/app/cli/main_routine.hpp)"},
        {"src/docs/macro.hpp", "#include \"./../docs/../app/registry/tool.hpp\"",
         "src/docs/macro.hpp:LINE: src/docs includes ./../docs/../app/registry/tool.hpp (src/app/registry/tool.hpp)"},
        // An angle include is found on the include path.
        {"src/support/os.hpp", "#include <app/tools/tools.hpp>",
         "src/support/os.hpp:LINE: src/support includes app/tools/tools.hpp"},
        // The basekits' runtime is a program of its own: nothing of tavel's,
        // and of support/ only what it is built with.
        {"runtime/zipfs.cpp", "#include \"app/project/project.hpp\"",
         "runtime/zipfs.cpp:LINE: runtime/ includes app/project/project.hpp, which is tavel's, not the runtime's"},
        {"runtime/runtime.cpp", "#include \"../src/docs/macro.hpp\"",
         "runtime/runtime.cpp:LINE: runtime/ includes ../src/docs/macro.hpp (src/docs/macro.hpp), which is tavel's, "
         "not the runtime's"},
        {"runtime/archive.hpp", "#include \"support/tcl.hpp\"",
         "runtime/archive.hpp:LINE: runtime/ includes support/tcl.hpp, which the runtime is not built with"},
        // Within one folder no order is fixed, but a loop is still a fault.
        {"src/app/packages/env.cpp", "#include \"app/packages/teacup.hpp\"",
         "include loop among app/packages/env, app/packages/repository, app/packages/teacup:\n"
         "    src/app/packages/env.cpp:LINE: includes app/packages/teacup\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string tree = copy_sources();
        std::string file = tree + "/" + c.file;
        std::string text = readfile(file);
        size_t line = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        writefile(file, text + c.include + "\n");
        RunResult r = check(tree);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(replace_all(c.fault, "LINE", std::to_string(line))), std::string::npos) << r.out;
        remove_tree(tree);
    }
}

// What two tools share is a module of its subsystem: a header beside the
// tools, included by one of them, is a fault, while tools.hpp is not.
TEST_F(CheckLayersTest, AToolIncludesNoOtherToolsFile) {
    std::string tree = copy_sources();
    writefile(tree + "/src/app/tools/deps.hpp", "#pragma once\nnamespace deps { bool check(); }\n");
    std::string build = tree + "/src/app/tools/build.cpp";
    std::string text = readfile(build);
    size_t line = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    writefile(build, text + "#include \"app/tools/deps.hpp\"\n#include \"app/tools/tools.hpp\"\n");
    RunResult r = check(tree);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "src/app/tools/build.cpp:" + std::to_string(line) +
                         ": src/app/tools includes app/tools/deps.hpp, another tool's file\n");
}

}  // namespace
