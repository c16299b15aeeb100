// The global options that stand for tools (--help, -h and --version), a
// tool's own -h and --help, and the suggestion for a mistyped tool.
#include "harness.hpp"

#include "support/files.hpp"

using GlobalOptionsTest = CliTest;

TEST_F(GlobalOptionsTest, HelpAndVersionOptionsDoWhatTheToolsDo) {
    struct Case {
        StringList option_form;
        StringList tool_form;
    };
    const Case cases[] = {
        {{"--help"}, {"help"}},
        {{"-h"}, {"help"}},
        {{"-h", "test"}, {"help", "test"}},
        {{"-verbose", "-h"}, {"help"}},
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
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(starts_with(r.out, "Unexpected error: Unknown option: \"" + opt + "\"\n(INVALID)\n")) << r.out;
    }
    RunResult r = tavel({"-quiet", "--help"});
    EXPECT_TRUE(starts_with(r.out, "Unexpected error: Unknown option: \"-quiet\"\n")) << r.out;
}

// "tavel <tool> -h" and "--help" show the tool's help and do nothing else, in
// a project tree and outside one: a tree-bound tool is not refused, the
// project is not prepared, and no test runs.
TEST_F(GlobalOptionsTest, AToolsHelpOptionShowsItsHelpAndDoesNothingElse) {
    write("proj/project.tavel", "project demo 1.0 {A demo}\napp demo\n");
    write("proj/test/t/all_tests.test", "close [open [file join [pwd] ran] w]\n");
    const StringList tools{"add",  "basekit", "build", "config",  "deps",  "dist",   "docs", "env",    "help",
                           "info", "install", "new",   "replace", "shell", "teapot", "test", "version"};
    for (const std::string dir : {".", "proj"}) {
        cd(root() + "/" + dir);
        for (const auto& t : tools) {
            RunResult help = tavel({"help", t});
            ASSERT_EQ(help.status, 0) << t;
            for (const std::string opt : {"-h", "--help"}) {
                SCOPED_TRACE(dir + ": " + t + " " + opt);
                RunResult r = tavel({t, opt});
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, help.out);
            }
        }
    }
    EXPECT_FALSE(file_exists(root() + "/proj/test/t/ran"));
    EXPECT_FALSE(file_exists(root() + "/proj/lib/tavelinfo"));
    EXPECT_FALSE(file_exists(root() + "/proj/.tavel"));

    // Only as the one argument: with more, the tool runs and the suite with it.
    cd(root() + "/proj");
    tavel({"test", "t", "--help"});
    EXPECT_TRUE(file_exists(root() + "/proj/test/t/ran"));
}

// The application's arguments and a script's are theirs.
TEST_F(GlobalOptionsTest, RunAndScriptsGetTheHelpOptionAsAnArgument) {
    write("project.tavel", "project demo 1.0 {A demo}\napp demo\n");
    write("bin/demo.tcl", "puts \"args=<$argv>\"\n");
    write("show.tcl", "puts \"args=<$argv>\"\n");
    write("test", "puts \"script test=<$argv>\"\n");
    for (const std::string opt : {"-h", "--help"}) {
        SCOPED_TRACE(opt);
        RunResult r = tavel({"run", opt});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(r.out.find("args=")), "args=<" + opt + ">\n\n");
        r = tavel({"show.tcl", opt});
        EXPECT_EQ(r.out.substr(r.out.find("args=")), "args=<" + opt + ">\n\n");
        // A file named like a tool is a script, as always.
        r = tavel({"test", opt});
        EXPECT_EQ(r.out.substr(r.out.find("script test=")), "script test=<" + opt + ">\n\n");
    }
}

TEST_F(GlobalOptionsTest, AMistypedToolIsSuggestedWhenOneToolIsClose) {
    struct Case {
        StringList args;
        std::string hint;
    };
    const Case cases[] = {
        {{"tset"}, "Did you mean \"test\"?\n"},
        {{"-verbose", "biuld"}, "Did you mean \"build\"?\n"},
        {{"Info"}, "Did you mean \"info\"?\n"},
        {{"frobnicate"}, ""},
        {{"\xf0\x9f\x98\x80"}, ""},
        {{"-verbose"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, 2);
        std::string name = c.args.back() == "-verbose" ? "" : c.args.back();
        EXPECT_EQ(r.out, "Unknown subcommand: \"" + name + "\"\nSee 'tavel help' for a list of commands.\n" + c.hint);
    }
    RunResult r = tavel({"help", "tset"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "No help is available for this topic: \"tset\"\nDid you mean \"test\"?\n");
}
