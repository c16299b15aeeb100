// Ordinary mistakes as a new user makes them: each gets a message that says
// what went wrong, never the unexpected-error report, and an exit status that
// tells a failing project (1) from a mistyped command line (2).
#include "harness.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "support/files.hpp"

namespace {

class MistakesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write("proj/project.tavel", "project demo 1.0 {A demo}\napp demo\n");
        write("proj/bin/demo.tcl", "puts hello\n");
        write("proj/test/t/all_tests.test", "puts ran\n");
        write("proj/docs/index.taveldoc", "fine\n");
    }

    struct Case {
        StringList args;
        std::string dir;  // where it runs, below root()
        std::string out;  // the whole output, or with a trailing "..." its beginning
        int status;
        StringList env = {};  // variables set (NAME=value) or, as -NAME, unset for the run
    };

    void check(const Case& c) {
        SCOPED_TRACE(c.dir + ": tavel " + join(c.args, " "));
        cd(root() + "/" + c.dir);
        StringList argv{"env"};
        for (const auto& v : c.env) {
            if (starts_with(v, "-")) {
                argv.insert(argv.end(), {"-u", v.substr(1)});
            } else {
                argv.push_back(v);
            }
        }
        argv.push_back(TAVEL_BINARY);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.find("Unexpected error"), std::string::npos) << r.out;
        if (ends_with(c.out, "...")) {
            EXPECT_TRUE(starts_with(r.out, c.out.substr(0, c.out.size() - 3))) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
};

}  // namespace

TEST_F(MistakesTest, EachGetsItsMessageAndItsStatus) {
    write("afile", "in the way\n");
    write("proj/bin/three.tcl", "puts \"giving up\"\nexit 3\n");
    write("proj/docs/unclosed.taveldoc", "text\n  <b {bold>\n");
    write("proj/docs/guide/unknown.taveldoc", "<document T>\n<sectoin intro Intro>\n</document>\n");
    const std::string new_app_usage = "Usage: tavel new app project appname\n\n\n...";
    const std::string unwritable_home = "Cannot save the configuration: couldn't create directory \"" + root() +
                                        "/afile/data\": not a directory\n"
                                        "Tavel keeps its per-user files in " +
                                        root() +
                                        "/afile/data (TAVEL_APP_DATA, else ~/.tavel):\n"
                                        "make that a directory that you can write, or set TAVEL_APP_DATA to one.\n";
    const Case cases[] = {
        // The command line: status 2.
        {{"nosuch"}, ".", "Unknown subcommand: \"nosuch\"\nSee 'tavel help' for a list of commands.\n", 2},
        {{"version", "x"}, ".", "Usage: tavel version \n", 2},
        {{"help", "nosuch"}, ".", "No help is available for this topic: \"nosuch\"\n", 2},
        {{"new", "app", "proj2"}, ".", new_app_usage, 2},
        // A word that looks like an option is no project name.
        {{"new", "app", "-h", "x"}, ".", "Unknown option: \"-h\"\n" + new_app_usage, 2},
        {{"new", "nosuch", "a", "b"}, ".", "Tavel doesn't define a project tree type called \n...", 2},
        {{"new", "ap", "a", "b"},
         ".",
         "Tavel doesn't define a project tree type called \n\"ap\".  Enter \"tavel new\" without any other\n"
         "arguments to see a complete list of tree types.\nDid you mean \"app\"?\n",
         2},
        {{"config", "st"}, "proj", "Unknown 'tavel config' subcommand: \"st\"\nDid you mean \"set\"?\n", 2},
        {{"build", "ap"}, "proj", "Unknown subcommand: \"ap\"\nDid you mean \"app\"?\n", 2},
        {{"teapot", "lst"}, "proj", "Unknown subcommand: \"tavel teapot lst\"\nDid you mean \"list\"?\n", 2},
        {{"basekit", "gett"}, "proj", "Unknown subcommand: \"gett\"\nDid you mean \"get\"?\n", 2},
        {{"add", "pkg", "x"}, "proj", "Tavel cannot add a project element called \"pkg\".\n...", 2},
        {{"build", "app", "nosuch"}, "proj", "No application called \"nosuch\"; the project's are demo.\n", 2},
        {{"build", "app", "dmo"},
         "proj",
         "No application called \"dmo\"; the project's are demo.\nDid you mean \"demo\"?\n",
         2},
        {{"build", "for", "linux-ix86", "-thread", "no"}, "proj", "Unknown option: \"-thread\"\n", 2},
        {{"dist", "nosuch"}, "proj", "Unknown distribution: \"nosuch\"\nThe project's distributions are: none.\n", 2},
        {{"test", "nosuch"}, "proj", "'nosuch' is not a valid test target.\nThe project's test targets are: t.\n", 2},
        {{"docs", "gide"},
         "proj",
         "Unrecognized document target: \"gide\"\nThe document targets are: docs, guide.\nDid you mean \"guide\"?\n",
         2},
        // The project, its documents and what runs: status 1, or the application's own.
        {{"info"}, ".", "This tool can only be used in a project tree.\nSee \"tavel help\" for more information.\n", 1},
        {{"new", "app", "proj", "demo"}, ".", "A directory called \"proj\" already exists here.\n", 1},
        {{"bin/three.tcl"}, "proj", "giving up\n\nError while running three.tcl: child process exited abnormally\n", 1},
        {{"docs", "docs/unclosed.taveldoc"},
         "proj",
         "Writing " + root() +
             "/proj/docs/unclosed.html\nError in reading macro at line 2, column 2:\n<>\n"
             "--> Unexpected EOF in macro:\n<b {bold>\n    in docs/unclosed.taveldoc:2:3\n"
             "The macro that begins there has no end: check its braces, brackets and quotes\n"
             "and its closing \">\"; a \"<\" of the text is written <lb>.\n",
         1},
        {{"docs", "guide"},
         "proj",
         "Writing " + root() +
             "/proj/docs/guide/unknown.html\nError in macro at line 2, column 0:\n"
             "<sectoin intro Intro>\n--> invalid command name \"sectoin\"\n    in docs/guide/unknown.taveldoc:2:1\n"
             "Did you mean \"section\"?\n",
         1},
        {{"config", "set", "helper.tkcon", "/x"},
         "proj",
         unwritable_home,
         1,
         {"TAVEL_APP_DATA=" + root() + "/afile/data"}},
        // No display: one line, once.
        {{"shell"},
         "proj",
         "tavel shell needs a display for the console window (no display name and no $DISPLAY environment "
         "variable): set DISPLAY, or run it as \"xvfb-run -a tavel shell\".\n",
         1,
         {"-DISPLAY"}},
    };
    for (const auto& c : cases) check(c);
    EXPECT_FALSE(file_exists(root() + "/-h"));
}

// tavel run passes on how the application ended.
TEST_F(MistakesTest, RunPassesTheApplicationsStatusOn) {
    write("proj/bin/demo.tcl", "puts \"giving up\"\nexit 3\n");
    check({{"run"}, "proj", "giving up\nThe application \"demo\" exited with status 3.\n", 3});
    write(root() + "/proj/bin/demo.tcl", "exec kill -KILL [pid]\n");
    check({{"run"}, "proj", "The application \"demo\" was killed by SIGKILL (kill signal).\n", 137});
}

// An unknown global option keeps its report, with what was meant after it,
// and the status of a mistake in the command line.
TEST_F(MistakesTest, AnUnknownGlobalOptionIsAUsageError) {
    struct Option {
        std::string typed;
        std::string hint;
    };
    for (const Option& o : {Option{"--verbose", "Did you mean \"-verbose\"?\n"}, Option{"-quiet", ""}}) {
        SCOPED_TRACE(o.typed);
        RunResult r = tavel({o.typed, "help"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(starts_with(r.out, "Unexpected error: Unknown option: \"" + o.typed + "\"\n(INVALID)\n\n"))
            << r.out;
        EXPECT_TRUE(ends_with(r.out, "Unknown option: \"" + o.typed + "\"\n" + o.hint)) << r.out;
    }
}

// A mistake in the project file fails the project, not the command line; the
// command or option meant follows when one is close, and nothing when none is.
TEST_F(MistakesTest, ProjectFileMistakesAreFailuresOfTheProject) {
    struct Case {
        std::string line;
        std::string out;
    } cases[] = {
        {"app demo -gu",
         "Error in project.tavel: Unknown option: \"-gu\"\n    at line 2: app demo -gu\nDid you mean \"-gui\"?\n"},
        {"require foo 1.0 -loc",
         "Error in project.tavel: Unknown option: \"-loc\"\n    at line 2: require foo 1.0 -loc\nDid you mean "
         "\"-local\"?\n"},
        {"[list a b]", "Error in project.tavel: invalid command name \"list\"\n    at line 2: [list a b]\n"},
        {"provid lib",
         "Error in project.tavel: invalid command name \"provid\"\n    at line 2: provid lib\n"
         "Did you mean \"provide\"?\n"},
        // What the file holds is shown, not obeyed by the terminal.
        {"bogus\x1b"
         "c\x07 x",
         "Error in project.tavel: invalid command name \"bogus\\x1bc\\x07\"\n"
         "    at line 2: bogus\\x1bc\\x07 x\n"},
        {"bogus\xc2\x9b"
         "2J\x7f x",
         "Error in project.tavel: invalid command name \"bogus\\u009b2J\\x7f\"\n"
         "    at line 2: bogus\\u009b2J\\x7f x\n"},
        {"app {a\x1b[2Jb}",
         "Error in project.tavel: Input \"name\" contains illegal characters or whitespace: "
         "\"a\\x1b[2Jb\"\n    at line 2: app {a\\x1b[2Jb}\n"},
    };
    cd(root() + "/proj");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write("project.tavel", "project demo 1.0 {A demo}\n" + c.line + "\n");
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// An editor's byte-order mark at the start of the project file is skipped.
TEST_F(MistakesTest, AByteOrderMarkBeginsNoCommand) {
    cd(root() + "/proj");
    write("project.tavel", "\xEF\xBB\xBFproject demo 1.0 {A demo}\napp demo\n");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(starts_with(r.out, "demo 1.0: A demo\n")) << r.out;
    // Only at the start: elsewhere it is part of a word, as Tcl reads it.
    write("project.tavel",
          "project demo 1.0 {A demo}\n\xEF\xBB\xBF"
          "app demo\n");
    r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.out,
                            "Error in project.tavel: invalid command name \"\xEF\xBB\xBF"
                            "app\"\n"))
        << r.out;
}

// --json is the same switch as -json.
TEST_F(MistakesTest, DoubleDashJsonIsTheJsonSwitch) {
    cd(root() + "/proj");
    for (const std::string tool : {"info", "env"}) {
        SCOPED_TRACE(tool);
        RunResult one = tavel({tool, "-json"});
        RunResult two = tavel({tool, "--json"});
        EXPECT_EQ(two.status, 0) << two.out;
        EXPECT_TRUE(starts_with(two.out, "{\n")) << two.out;
        EXPECT_EQ(two.out, one.out);
    }
}

// What stands in the way on disk is the user's to mend: a message, status 1.
TEST_F(MistakesTest, WhatStandsInTheWayOnDiskIsAMessage) {
    // A file where the generated package goes.
    write("proj/lib/tavelinfo", "a file in the way\n");
    check({{"info"},
           "proj",
           "Cannot bring the project's generated files up to date: couldn't open \"" + root() +
               "/proj/lib/tavelinfo/pkgIndex.tcl\": not a directory\n",
           1});
    std::filesystem::remove(root() + "/proj/lib/tavelinfo");

    // A teapot-pkg that fails says why, as the built-in packager does.
    write(root() + "/proj/project.tavel", "project demo 1.0 {A demo}\nprovide mylib\n");
    write(root() + "/proj/lib/mylib/pkgIndex.tcl", "package ifneeded mylib 1.0 {}\n");
    write(root() + "/fake-teapot-pkg", "#!/bin/sh\necho 'teapot-pkg: no room on the device' >&2\nexit 1\n");
    ::chmod((root() + "/fake-teapot-pkg").c_str(), 0755);
    check({{"config", "set", "helper.teapot-pkg", root() + "/fake-teapot-pkg"}, "proj", "\n", 0});
    check({{"build", "lib"},
           "proj",
           "\nBuilding lib mylib:\nError building lib mylib: teapot-pkg: no room on the device\n",
           1});

    // A place where no directory can be made.
    check({{"new", "app", "x", "y"},
           "../../proc",
           "Creating an \"app\" tree at /proc/x/...\n"
           "Cannot create the project tree: couldn't create directory \"/proc/x\": no such file or directory\n",
           1});
}
