// The command shell: the tool list, help topics, version, and the errors of
// the main routine.
#include "harness.hpp"
#include "support/files.hpp"

namespace {

// What "tavel help <tool>" prints, kept in tests/cli/fixtures/help/<tool>.txt:
// an empty line, the usage line, a rule, the help text moved to the left
// margin, and the final empty line; "help" is the tool list.  Several lines
// end in blanks (the usage line of a tool without arguments too); they are
// part of the texts.
std::string HelpText(const std::string& tool) {
    return readbytes(source_path("tests/cli/fixtures/help/" + tool + ".txt"));
}

}  // namespace

using ShellTest = CliTest;

TEST_F(ShellTest, ToolListWithAndWithoutVerbose) {
    const std::string list = HelpText("help");
    for (const StringList& args : {StringList{}, StringList{"help"}, StringList{"help", "help"}}) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 0);
        // "tavel" alone prints no final empty line; a tool run does.
        EXPECT_EQ(r.out, args.empty() ? list.substr(0, list.size() - 1) : list);
    }
    RunResult v = tavel({"-verbose", "help"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, list);
}

TEST_F(ShellTest, HelpTopicShowsUsageRuleAndText) {
    RunResult r = tavel({"help", "version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HelpText("version"));
}

TEST_F(ShellTest, HelpTopicsOfEveryTool) {
    const StringList tools{"add",  "basekit", "build", "config",  "deps", "dist",  "docs",   "env",
                           "info", "install", "new",   "replace", "run",  "shell", "teapot", "test"};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool);
        RunResult r = tavel({"help", tool});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, HelpText(tool));
    }
}

TEST_F(ShellTest, Version) {
    RunResult r = tavel({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Tavel 0.3.0: Tavel Project Automation System for Tcl/Tk\n\n"
              "Home Page: https://tavel.example.org\n\n"
              "Please submit bug reports to the issue tracker at the home page.\n\n");
}

TEST_F(ShellTest, FailuresAndTheirMessages) {
    struct Case {
        StringList args;
        std::string out;
        int status = 2;  // a mistake in the command line
    };
    const Case cases[] = {
        {{"help", "Version"}, "No help is available for this topic: \"Version\"\nDid you mean \"version\"?\n"},
        {{"help", "-verbose"}, "No help is available for this topic: \"-verbose\"\n"},
        {{"help", "a", "b"}, "Usage: tavel help <topic>\n"},
        {{"version", "x"}, "Usage: tavel version \n"},
        {{"replace", "a", "b"}, "Usage: tavel replace <target> <subtext> <file> ?<file>...?\n"},
        {{"env", "reset", "x"}, "Usage: tavel env ?reset?\n"},
        {{"teapot", "fix", "x"}, "Usage: tavel teapot ?<subcommand>?\n"},
        {{"info"}, "This tool can only be used in a project tree.\nSee \"tavel help\" for more information.\n", 1},
        {{"nosuch"}, "Unknown subcommand: \"nosuch\"\nSee 'tavel help' for a list of commands.\n"},
        {{"-verbose"}, "Unknown subcommand: \"\"\nSee 'tavel help' for a list of commands.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// The tree-bound tools are refused outside a project tree before their
// arguments are counted (shell wants none at all).  config is not one of
// them: its per-user parameters work anywhere.
TEST_F(ShellTest, TreeBoundToolsAreRefusedOutsideATree) {
    const StringList tree_tools{"add", "build", "deps", "dist", "docs", "info", "install", "run", "shell", "test"};
    for (const auto& tool : tree_tools) {
        for (const StringList& args : {StringList{tool}, StringList{tool, "a", "b", "c"}}) {
            SCOPED_TRACE(join(args, " "));
            RunResult r = tavel(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out,
                      "This tool can only be used in a project tree.\n"
                      "See \"tavel help\" for more information.\n");
        }
    }
}

// It keeps its report, but the status is that of a mistake in the command line.
TEST_F(ShellTest, UnknownGlobalOptionIsAnUnexpectedErrorWithTheUsageStatus) {
    RunResult r = tavel({"-quiet", "help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind("Unexpected error: Unknown option: \"-quiet\"\n(INVALID)\n\n", 0), 0u) << r.out;
}

TEST_F(ShellTest, DirectoryNamedLikeAToolIsNotAScript) {
    write("version/keep", "");
    RunResult r = tavel({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Tavel 0.3.0", 0), 0u);
}
