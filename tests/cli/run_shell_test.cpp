// The run and shell tools: the primary application and the console, started
// in the project root with the project's library on the package path.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../tools/processes.hpp"
#include "common/text.hpp"
#include "demo_project.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/tcl.hpp"

using RunShellTest = DemoProjectTest;

TEST_F(RunShellTest, RunPassesEachArgumentUnchangedAndStartsInTheProjectRoot) {
    make_demo();
    cd(demo() + "/lib/app_demo");
    RunResult r = tavel({"run", "x", "y z", "-v", "<in", "a|b", "2>err"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "pwd: " + demo() + "\narg: <x>\narg: <y z>\narg: <-v>\narg: <<in>\narg: <a|b>\narg: <2>err>\n" +
                         "TCLLIBPATH: " + demo() + "/lib\n\n");
    EXPECT_FALSE(file_exists(demo() + "/err"));
}

TEST_F(RunShellTest, RunInANewApplicationProject) {
    ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
    cd(demo());
    RunResult r = tavel({"run", "x", "y z", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "demo 0.0a0\n\nArgs: <x {y z} -v>\n\n");
}

TEST_F(RunShellTest, RunStartsTheFirstApplicationOfTheProjectFile) {
    write("project.tavel", "project two 1.0 D\napp alpha\napp beta\n");
    write("bin/alpha.tcl", "puts \"alpha: [file normalize [info script]] $argv\"\n");
    write("bin/beta.tcl", "puts beta\n");
    RunResult r = tavel({"run", "1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "alpha: " + root() + "/bin/alpha.tcl 1\n\n");
}

TEST_F(RunShellTest, RunWithoutApplications) {
    write("project.tavel", "project lib 1.0 D\nprovide mylib\n");
    RunResult r = tavel({"run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "This project doesn't define any applications.\n");
}

// A configured shell that cannot be started is named with the reason, as a
// failure of the run rather than of tavel.
TEST_F(RunShellTest, AShellThatCannotStartIsNamed) {
    write("project.tavel", "project demo 1.0 D\napp demo\n");
    write("bin/demo.tcl", "puts demo\n");
    const std::string tclsh = root() + "/no-tclsh";
    ASSERT_EQ(tavel({"config", "set", "helper.tclsh", tclsh}).status, 0);
    const std::string reason = "couldn't execute \"" + tclsh + "\": no such file or directory\n";
    for (const auto& [tool, what] : {std::pair{"run", "run demo"}, std::pair{"shell", "open the console"}}) {
        SCOPED_TRACE(tool);
        RunResult r = tavel({tool});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, "\n\nTavel cannot " + std::string(what) + ": " + reason)) << r.out;
    }
}

// The application has said what went wrong: tavel says in one line how it
// ended and passes its status on, 128 + N after signal N, as a shell does.
TEST_F(RunShellTest, RunOfAnApplicationThatFailsPassesItsStatusOn) {
    write("project.tavel", "project demo 1.0 D\napp demo\n");
    struct Case {
        std::string script;
        std::string out;
        int status;
    } cases[] = {
        {"puts \"giving up\"\nexit 3\n", "giving up\nThe application \"demo\" exited with status 3.\n", 3},
        {"exit 255\n", "The application \"demo\" exited with status 255.\n", 255},
        {"puts before\nexec kill -KILL [pid]\n",
         "before\nThe application \"demo\" was killed by SIGKILL (kill signal).\n", 128 + 9},
        {"exec kill -TERM [pid]\nafter 10000\n",
         "The application \"demo\" was killed by SIGTERM (software termination signal).\n", 128 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        write("bin/demo.tcl", c.script);
        RunResult r = tavel({"run"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// The console stand-in records its command line; the environment module is
// pointed at it by configuration and, for a search, by the search path.
class ShellStandInTest : public DemoProjectTest {
protected:
    RunResult shell(const StringList& args = {}, const std::string& complaint = {}) {
        std::string fakes = source_path("tests/fakes");
        EXPECT_EQ(tavel({"config", "set", "helper.tkcon", fakes + "/tkcon"}).status, 0);
        StringList argv{"env", "PATH=" + fakes + ":" + os::getenv("PATH"), "FAKE_TKCON_LOG=" + log()};
        if (!complaint.empty()) argv.push_back("FAKE_TKCON_STDERR=" + complaint);
        argv.push_back(TAVEL_BINARY);
        argv.push_back("shell");
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    std::string log() const { return root() + "/tkcon.log"; }
    // Arguments, working directory and TCLLIBPATH of the one console started.
    StringList started() {
        StringList lines = split(read(log()), '\n');
        EXPECT_EQ(lines.size(), 2u);  // one record and the final newline
        return tcl::split(lines[0]);
    }
};

TEST_F(ShellStandInTest, ShellStartsTheConsoleOnTheLoaderInTheProjectRoot) {
    make_demo();
    cd(demo() + "/test");
    RunResult r = shell();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\n");  // the console's own output is dropped
    EXPECT_EQ(started(), (StringList{demo() + "/bin/demo.tcl", demo(), demo() + "/lib"}));
}

TEST_F(ShellStandInTest, ShellWithoutApplicationsGivesTheConsoleNoScript) {
    write("project.tavel", "project lib 1.0 D\nprovide mylib\n");
    RunResult r = shell();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(started(), (StringList{"", root(), root() + "/lib"}));
}

// The console's output, dropped after a good run, comes first in the report of a bad one.
TEST_F(ShellStandInTest, ConsoleWritingToStandardErrorFailsTheRun) {
    make_demo();
    RunResult r = shell({}, "bad window path name");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "The console " + source_path("tests/fakes") +
                         "/tkcon failed:\n"
                         "tkcon stand-in: console closed\nbad window path name\n");
}

// A console that starts a program of its own and is then closed: the program
// keeps the console's output streams, and the shell tool is done all the same.
TEST_F(ShellStandInTest, ShellEndsWhenTheConsoleEndsThoughAProgramItStartedRunsOn) {
    make_demo();
    write(root() + "/console.tcl",
          "set f [open sleeper w]\nputs $f [exec cat tether &]\nclose $f\n"
          "if {[info exists env(COMPLAINT)]} {puts stderr $env(COMPLAINT)}\n");
    ASSERT_EQ(tavel({"config", "set", "helper.tkcon", root() + "/console.tcl"}).status, 0);
    struct Case {
        StringList env;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{}, 0, "\n"},
        {{"COMPLAINT=bad window path name"},
         1,
         "The console " + root() + "/console.tcl failed:\nbad window path name\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.env, " "));
        StringList argv{"env"};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), {TAVEL_BINARY, "shell"});
        Tether tether(demo() + "/tether");
        ASSERT_TRUE(tether.ok());
        RunResult r = run(argv);
        ASSERT_TRUE(file_exists(demo() + "/sleeper")) << r.out;
        int pid = std::atoi(read(demo() + "/sleeper").c_str());
        EXPECT_TRUE(process_running(pid)) << "tavel waited for the program that the console left running";
        tether.release();
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(starts_with(r.out, c.out)) << r.out;
    }
}

TEST_F(ShellStandInTest, ShellTakesNoArguments) {
    make_demo();
    RunResult r = shell({"extra"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Usage: tavel shell \n");
    EXPECT_FALSE(file_exists(log()));
}

// The real console under a virtual display.  Once the console is up, the
// loader records what it sees and closes the console; the record exists only
// if tavel waited for that (xvfb-run ends the display when tavel returns).
TEST_F(RunShellTest, ShellOpensTheRealTkconOnTheProject) {
    make_demo();
    write("bin/demo.tcl", R"tcl(after 300 {
    set f [open [file join [pwd] shell.marker] w]
    puts $f [list [pwd] $::env(TCLLIBPATH) [package require app_demo]]
    close $f
    exit
}
)tcl");
    std::string tkcon = os::pathfind("tkcon");
    ASSERT_FALSE(tkcon.empty()) << "tkcon is not installed";
    ASSERT_EQ(tavel({"config", "set", "helper.tkcon", tkcon}).status, 0);
    cd(demo() + "/lib");
    RunResult r = run({"xvfb-run", "-a", TAVEL_BINARY, "shell"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "\n");
    ASSERT_TRUE(file_exists(demo() + "/shell.marker"));
    EXPECT_EQ(tcl::split(read(demo() + "/shell.marker")), (StringList{demo(), demo() + "/lib", "0.0a0"}));
}
