// scripts/check-layers, which scripts/test runs before the build: it passes on
// the sources as they are, and fails naming the file on a copy of them with
// one include that breaks a layer.
#include "harness.hpp"

#include <algorithm>
#include <filesystem>

#include "support/files.hpp"

namespace {

class CheckLayersTest : public CliTest {
protected:
    // A copy of the source tree's src/ under root()/tree.
    std::string copy_sources() {
        std::string tree = root() + "/tree";
        std::filesystem::create_directories(tree);
        std::filesystem::copy(source_path("src"), tree + "/src", std::filesystem::copy_options::recursive);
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
        const char* file;     // below src/
        const char* include;  // the line added at its end
        const char* fault;    // what the report says of it
    };
    const Case cases[] = {
        {"support/os.cpp", "#include \"app/project/project.hpp\"",
         "src/support/os.cpp:LINE: src/support includes app/project/project.hpp"},
        {"support/text.hpp", "#include \"docs/macro.hpp\"", "src/support/text.hpp:LINE: src/support includes docs/macro.hpp"},
        {"docs/macro.cpp", "#include \"app/registry/tool.hpp\"",
         "src/docs/macro.cpp:LINE: src/docs includes app/registry/tool.hpp"},
        {"app/project/version.cpp", "#include <tcl.h>",
         "src/app/project/version.cpp:LINE: includes <tcl.h>, which only the Tcl wrapper (src/support/tcl.cpp) may"},
        // The files beside the wrapper build on tcl.hpp, as everything else does.
        {"support/tcl_unicode.cpp", "#include <tcl.h>",
         "src/support/tcl_unicode.cpp:LINE: includes <tcl.h>, which only the Tcl wrapper (src/support/tcl.cpp) may"},
        {"app/project/sync.cpp", "#include \"app/running/context.hpp\"",
         "src/app/project/sync.cpp:LINE: src/app/project includes app/running/context.hpp, which lies above it"},
        // Within one folder no order is fixed, but a loop is still a fault.
        {"app/packages/env.cpp", "#include \"app/packages/teacup.hpp\"",
         "include loop among app/packages/env, app/packages/repository, app/packages/teacup:\n"
         "    src/app/packages/env.cpp:LINE: includes app/packages/teacup\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string tree = copy_sources();
        std::string file = tree + "/src/" + c.file;
        std::string text = readfile(file);
        size_t line = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        writefile(file, text + c.include + "\n");
        RunResult r = check(tree);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(replace_all(c.fault, "LINE", std::to_string(line))), std::string::npos) << r.out;
        remove_tree(tree);
    }
}

}  // namespace
