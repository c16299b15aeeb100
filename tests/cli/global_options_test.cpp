// The global options that stand for tools: --help and --version.
#include "harness.hpp"

using GlobalOptionsTest = CliTest;

TEST_F(GlobalOptionsTest, HelpAndVersionOptionsDoWhatTheToolsDo) {
    struct Case {
        StringList option_form;
        StringList tool_form;
    };
    const Case cases[] = {
        {{"--help"}, {"help"}},
        {{"--help", "build"}, {"help", "build"}},
        {{"--help", "nosuch"}, {"help", "nosuch"}},
        {{"--help", "-verbose"}, {"help", "-verbose"}},
        {{"-verbose", "--help"}, {"help"}},
        {{"--version"}, {"version"}},
        {{"--version", "x"}, {"version", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.option_form, " "));
        RunResult option = tavel(c.option_form);
        RunResult tool = tavel(c.tool_form);
        EXPECT_EQ(option.out, tool.out);
        EXPECT_EQ(option.status, tool.status);
    }
    // Every other unknown global option keeps its report.
    for (const std::string opt : {"--helpx", "-help", "--verbose", "-version"}) {
        SCOPED_TRACE(opt);
        RunResult r = tavel({opt, "help"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(starts_with(r.out, "Unexpected error: Unknown option: \"" + opt + "\"\n(INVALID)\n")) << r.out;
    }
    RunResult r = tavel({"-quiet", "--help"});
    EXPECT_TRUE(starts_with(r.out, "Unexpected error: Unknown option: \"-quiet\"\n")) << r.out;
}
