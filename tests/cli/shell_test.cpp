// The command shell: the tool list, help topics, version, and the errors of
// the main routine.
#include "harness.hpp"

namespace {

const std::string k_tool_list = R"(
tavel help ?<topic>?
----------------------------------------------------------------------
tavel is a tool for working with Tcl projects.  It has
the following subcommands:

basekit  - Basekit Manager
build    - Build applications and libraries
config   - Tavel configuration tool.
deps     - Manages external dependencies
dist     - Build distribution .zip files
docs     - Formats project documentation.
env      - Describes the development environment.
help     - Displays this help.
info     - Displays the project metadata to the console.
install  - Install applications and libraries
new      - Create new project trees
replace  - Global text replacement across files.
run      - Runs the primary application.
shell    - Opens a shell console on the project code.
teapot   - Manages local teapot repository.
test     - Executes the project test suite.
version  - Displays the Tavel tool's version to the console.

In addition, you can use 'tavel' to execute Tcl scripts in
the context of the project's code base (i.e., with access to
the project's packages):

   $ tavel myfile.tcl args....

Use 'tavel help <topic>' to see more about any tool.
)";

const std::string k_rule(70, '-');

}  // namespace

using ShellTest = CliTest;

TEST_F(ShellTest, ToolListWithAndWithoutVerbose) {
    for (const StringList& args : {StringList{}, StringList{"help"}, StringList{"help", "help"}}) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 0);
        // "tavel" alone prints no final empty line; a tool run does.
        EXPECT_EQ(r.out, args.empty() ? k_tool_list : k_tool_list + "\n");
    }
    RunResult v = tavel({"-verbose", "help"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, k_tool_list + "\n");
}

TEST_F(ShellTest, HelpTopicShowsUsageRuleAndText) {
    RunResult r = tavel({"help", "version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\ntavel version \n" + k_rule +
                         "\nThe \"tavel version\" tool displays the Tavel application's version\n"
                         "to the console in human-readable form.\n\n");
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
    };
    const Case cases[] = {
        {{"help", "Version"}, "No help is available for this topic: \"Version\"\n"},
        {{"help", "-verbose"}, "No help is available for this topic: \"-verbose\"\n"},
        {{"help", "a", "b"}, "Usage: tavel help <topic>\n"},
        {{"version", "x"}, "Usage: tavel version \n"},
        {{"replace", "a", "b"}, "Usage: tavel replace <target> <subtext> <file> ?<file>...?\n"},
        {{"nosuch"}, "Unknown subcommand: \"nosuch\"\nSee 'tavel help' for a list of commands.\n"},
        {{"-verbose"}, "Unknown subcommand: \"\"\nSee 'tavel help' for a list of commands.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(ShellTest, UnknownGlobalOptionIsAnUnexpectedErrorWithStatusOne) {
    RunResult r = tavel({"-quiet", "help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Unexpected error: Unknown option: \"-quiet\"\n(INVALID)\n\n", 0), 0u) << r.out;
}

TEST_F(ShellTest, DirectoryNamedLikeAToolIsNotAScript) {
    write("version/keep", "");
    RunResult r = tavel({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Tavel 0.3.0", 0), 0u);
}
