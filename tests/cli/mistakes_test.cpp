// Ordinary mistakes as a new user makes them: each gets a message that says
// what went wrong, never the unexpected-error report, and an exit status that
// tells a failing project (1) from a mistyped command line (2).
#include "harness.hpp"

#include "support/files.hpp"

namespace {

class MistakesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write("proj/project.tavel", "project demo 1.0 {A demo}\napp demo\n");
        write("proj/bin/demo.tcl", "puts hello\n");
        make_directories(root() + "/proj/test/t");
        write("proj/docs/index.taveldoc", "fine\n");
    }

    struct Case {
        StringList args;
        std::string dir;  // where it runs, below root()
        std::string out;  // the whole output, or with a trailing "..." its beginning
        int status;
    };

    void check(const Case& c) {
        SCOPED_TRACE(c.dir + ": tavel " + join(c.args, " "));
        cd(root() + "/" + c.dir);
        RunResult r = tavel(c.args);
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
    const std::string new_app_usage = "Usage: tavel new app project appname\n\n\n...";
    const Case cases[] = {
        // The command line: status 2.
        {{"nosuch"}, ".", "Unknown subcommand: \"nosuch\"\nSee 'tavel help' for a list of commands.\n", 2},
        {{"version", "x"}, ".", "Usage: tavel version \n", 2},
        {{"help", "nosuch"}, ".", "No help is available for this topic: \"nosuch\"\n", 2},
        {{"new", "app", "proj2"}, ".", new_app_usage, 2},
        {{"new", "nosuch", "a", "b"}, ".", "Tavel doesn't define a project tree type called \n...", 2},
        {{"config", "frob"}, "proj", "Unknown 'tavel config' subcommand: \"frob\"\n", 2},
        {{"dist", "nosuch"}, "proj", "Unknown distribution: \"nosuch\"\n", 2},
        {{"test", "nosuch"}, "proj", "'nosuch' is not a valid test target.\n", 2},
        // The project and its surroundings: status 1.
        {{"info"}, ".", "This tool can only be used in a project tree.\nSee \"tavel help\" for more information.\n", 1},
        {{"new", "app", "proj", "demo"}, ".", "A directory called \"proj\" already exists here.\n", 1},
    };
    for (const auto& c : cases) check(c);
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
        EXPECT_TRUE(starts_with(r.out, "Unexpected error: Unknown option: \"" + o.typed + "\"\n(INVALID)\n\n")) << r.out;
        EXPECT_TRUE(ends_with(r.out, "Unknown option: \"" + o.typed + "\"\n" + o.hint)) << r.out;
    }
}

// A project file with a mistake fails the project, not the command line.
TEST_F(MistakesTest, AProjectFileErrorIsAFailureOfTheProject) {
    write("proj/project.tavel", "project demo 1.0 {A demo}\napp demo -gu\n");
    cd(root() + "/proj");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.out, "Error in project.tavel: Unknown option: \"-gu\"\n")) << r.out;
}
