// The config tool: listing, getting, setting and resetting the per-user
// configuration in tavel.config, and its messages.
#include "harness.hpp"

#include <stdlib.h>

#include <filesystem>

#include "support/files.hpp"

namespace {

// Runs the config subcommands one after another and checks both sides of each: the exit status
// with the complete output, through expect(), and the text left on disk, through saved(). The
// expected file text comes from ConfigText(), whose "# <time>" line matches the placeholder that
// saved() puts in. Within a test the configuration file carries over from run to run, so the order
// of the calls matters.
class ConfigToolTest : public CliTest {
protected:
    // The tool refuses to work outside a project tree, so every test starts with a minimal project
    // file in place.
    void SetUp() override {
        CliTest::SetUp();
        write("project.tavel", "project demo 0.0a0 {Demo}\n");
    }
    // Holds only while TAVEL_APP_DATA keeps the fixture's value; a test that changes the variable
    // has to spell out its own path.
    std::string config_file() const { return root() + "/appdata/tavel.config"; }
    // The configuration file without its time line.
    std::string saved(const std::string& path) {
        // The time is on the second line, index 1. A text of fewer than two lines stays as it is,
        // so a missing header still shows up as a difference.
        StringList lines = split(read(path), '\n');
        if (lines.size() > 1) lines[1] = "# <time>";
        return join(lines, "\n");
    }
    // The output must match to the last newline, including the blank line that ends a successful
    // run. A mismatch does not stop the test, and the trace tells which command it belongs to.
    void expect(const StringList& args, int status, const std::string& out) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, out);
    }
};

// Inside a project tree: the per-user parameters, then the tree's own.
const std::string k_empty_list = R"(  helper.basekit.tcl ""
  helper.basekit.tk  ""
  helper.tclapp      ""
  helper.tclsh       ""
  helper.teacup      ""
  helper.teapot-pkg  ""
  helper.tkcon       ""
  package.sources    ""
  project.tclsh      ""

)";

// With no parm lines, two blank lines remain between the header and the end line.
std::string ConfigText(const std::string& parm_lines) {
    return "# Parameter values\n# <time>\n\n" + parm_lines + "\n# End of file\n";
}

}  // namespace

TEST_F(ConfigToolTest, ListWithoutAFileShowsDefaultsAndWritesNothing) {
    expect({"config", "list"}, 0, k_empty_list);
    EXPECT_FALSE(file_exists(config_file()));
    expect({"config", "list", "helper.basekit.*"}, 0, "  helper.basekit.tcl \"\"\n  helper.basekit.tk  \"\"\n\n");
    // A pattern that matches nothing is no error: just the closing blank line is printed.
    expect({"config", "list", "nothing*"}, 0, "\n");
}

TEST_F(ConfigToolTest, SetWritesOneParmLinePaddedToTheLongestName) {
    expect({"config", "set", "helper.tclsh", "/x"}, 0, "\n");
    EXPECT_EQ(saved(config_file()), ConfigText("parm helper.tclsh       /x\n"));
}

// With a tkcon setting, so that no run tries to use a shell that is not there.
TEST_F(ConfigToolTest, ListGetAndClearAValue) {
    expect({"config", "set", "helper.tkcon", "/c"}, 0, "\n");
    expect({"config", "set", "helper.tkcon", ""}, 0, "\n");
    // Setting the default value, here the empty string, removes the parm line, but the file itself
    // is still written.
    EXPECT_EQ(saved(config_file()), ConfigText(""));
    expect({"config", "set", "helper.tkcon", "/opt/my tools/tkcon"}, 0, "\n");
    // The blank in the path makes the file quote the value with braces, while list and get below
    // show it bare.
    EXPECT_EQ(saved(config_file()), ConfigText("parm helper.tkcon       {/opt/my tools/tkcon}\n"));
    // The listing pads to the longest name it shows, here the 17 characters of helper.teapot-pkg,
    // whereas the file pads to 18 whatever it holds.
    expect({"config", "list", "helper.t*"}, 0,
           "  helper.tclapp     \"\"\n"
           "  helper.tclsh      \"\"\n"
           "  helper.teacup     \"\"\n"
           "  helper.teapot-pkg \"\"\n"
           "* helper.tkcon      /opt/my tools/tkcon\n\n");
    expect({"config", "get", "helper.tkcon"}, 0, "/opt/my tools/tkcon\n\n");
    expect({"config", "get", "helper.teacup"}, 0, "\n\n");
}

TEST_F(ConfigToolTest, ResetAllOrByPatternAndAlwaysSave) {
    // The count is of parameters that match, not of those that change: nothing was set yet, and it
    // is still 2. The reset also creates the file.
    expect({"config", "reset", "helper.basekit.*"}, 0, "Reset 2 parameter(s) to their defaults.\n\n");
    EXPECT_EQ(saved(config_file()), ConfigText(""));

    expect({"config", "set", "helper.basekit.tcl", "/k1"}, 0, "\n");
    expect({"config", "set", "helper.basekit.tk", "/k2"}, 0, "\n");
    expect({"config", "set", "helper.teacup", "/t"}, 0, "\n");
    expect({"config", "reset", "nothing*"}, 0, "Reset 0 parameter(s) to their defaults.\n\n");
    expect({"config", "reset", "helper.basekit.*"}, 0, "Reset 2 parameter(s) to their defaults.\n\n");
    EXPECT_EQ(saved(config_file()), ConfigText("parm helper.teacup      /t\n"));

    // A missing pattern and an empty one mean the same. Each pass sets a value first, so that
    // there is something to clear.
    for (const StringList& args : {StringList{"config", "reset"}, StringList{"config", "reset", ""}}) {
        expect({"config", "set", "helper.tkcon", "/c"}, 0, "\n");
        expect(args, 0, "Reset all configuration parameters to their defaults.\n\n");
        EXPECT_EQ(saved(config_file()), ConfigText(""));
    }
}

TEST_F(ConfigToolTest, ErrorMessages) {
    struct Case {
        StringList args;
        std::string out;
        int status = 2;  // a mistake in the command line
    };
    const Case cases[] = {
        {{"config"}, "Usage: tavel config <subcommand> ?<arg>...?\n"},
        {{"config", "show"}, "Unknown 'tavel config' subcommand: \"show\"\n"},
        {{"config", "List"}, "Unknown 'tavel config' subcommand: \"List\"\nDid you mean \"list\"?\n"},
        {{"config", "st"}, "Unknown 'tavel config' subcommand: \"st\"\nDid you mean \"set\"?\n"},
        {{"config", "get", "helper.wish"}, "Unknown configuration parameter: \"helper.wish\"\n"},
        {{"config", "set", "helper.wish", "/w"}, "No such parameter: helper.wish\n"},
        {{"config", "list", "a", "b"}, "Usage: tavel config list ?pattern?\n"},
        {{"config", "get"}, "Usage: tavel config get name\n"},
        {{"config", "set", "helper.tclsh"}, "Usage: tavel config set name value\n"},
        {{"config", "reset", "a", "b"}, "Usage: tavel config reset ?pattern?\n"},
        {{"config", "set", "package.sources", "{/a /b"},
         "Parm 'package.sources': not a Tcl list of directories: unmatched open brace in list\n",
         1},
    };
    for (const auto& c : cases) expect(c.args, c.status, c.out);
    EXPECT_FALSE(file_exists(config_file()));
}

// The source directories of the built-in package manager are a Tcl list,
// saved as written; a file whose value is no list is forgiven at start-up.
TEST_F(ConfigToolTest, PackageSourcesHoldAListOfDirectories) {
    expect({"config", "set", "package.sources", "~/pkgs {/opt/my packages}"}, 0, "\n");
    // The value is a list of two directories, quoted once more as a single word of the parm line.
    // The "~" is saved unexpanded.
    EXPECT_EQ(saved(config_file()), ConfigText("parm package.sources    {~/pkgs {/opt/my packages}}\n"));
    expect({"config", "list", "package.*"}, 0, "* package.sources ~/pkgs {/opt/my packages}\n\n");
    // The value read is {/a}b, which is no list because text follows the closing brace. It comes
    // first, so finding helper.tkcon shows that reading goes on after it, and package.sources
    // falls back to empty.
    write(config_file(), "parm package.sources {{/a}b}\nparm helper.tkcon /x\n");
    expect({"config", "get", "helper.tkcon"}, 0, "/x\n\n");
    expect({"config", "get", "package.sources"}, 0, "\n\n");
}

TEST_F(ConfigToolTest, AppDataDirectoryChoosesTheFile) {
    ::setenv("TAVEL_APP_DATA", (root() + "/other").c_str(), 1);
    expect({"config", "set", "helper.teacup", "/t"}, 0, "\n");
    EXPECT_TRUE(file_exists(root() + "/other/tavel.config"));
    expect({"config", "get", "helper.teacup"}, 0, "/t\n\n");

    // Empty counts as unset: ~/.tavel is used.
    ::setenv("TAVEL_APP_DATA", "", 1);
    // The value saved under the other directory is not seen here, and the save below does not
    // carry it over either.
    expect({"config", "get", "helper.teacup"}, 0, "\n\n");
    expect({"config", "set", "helper.tclapp", "/a"}, 0, "\n");
    EXPECT_EQ(saved(root() + "/home/.tavel/tavel.config"), ConfigText("parm helper.tclapp      /a\n"));
}

TEST_F(ConfigToolTest, ConfigurationFileAtStartUp) {
    // An entry for an unknown parameter is ignored.
    write("appdata/tavel.config", "parm helper.wish /w\nparm helper.teacup /t\n");
    expect({"config", "get", "helper.teacup"}, 0, "/t\n\n");

    // One that cannot be evaluated stops every run, even one outside the tool,
    // with what to do about it.
    write("appdata/tavel.config", "parm helper.teacup\n");
    RunResult r = tavel({"version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error, wrong # args: should be \"parm name value\", in \"" + root() +
                         "/appdata/tavel.config\"\n"
                         "Correct the file (each line reads \"parm <name> <value>\") or remove it;\n"
                         "\"tavel config set\" writes a new one.\n");
}

// Outside a project tree the per-user parameters work as inside one, and the
// tree's own parameter is neither listed nor taken.
TEST_F(ConfigToolTest, PerUserParametersWorkOutsideAProjectTree) {
    make_directories(root() + "/elsewhere");
    cd(root() + "/elsewhere");
    std::filesystem::remove(root() + "/project.tavel");
    expect({"config", "list", "p*"}, 0, "  package.sources \"\"\n\n");
    expect({"config", "set", "helper.tkcon", "/c"}, 0, "\n");
    expect({"config", "get", "helper.tkcon"}, 0, "/c\n\n");
    EXPECT_EQ(saved(config_file()), ConfigText("parm helper.tkcon       /c\n"));
    expect({"config", "reset"}, 0, "Reset all configuration parameters to their defaults.\n\n");
    EXPECT_EQ(saved(config_file()), ConfigText(""));
    for (const StringList& args :
         {StringList{"config", "get", "project.tclsh"}, StringList{"config", "set", "project.tclsh", "tclsh9.0"}})
        expect(args, 2, "The parameter \"project.tclsh\" belongs to a project tree: use it inside one.\n");
    EXPECT_FALSE(file_exists(root() + "/elsewhere/.tavel"));
}

// project.tclsh lives in the tree's .tavel/tavel.config, not in the per-user
// file; reset takes it with the others.
TEST_F(ConfigToolTest, TheProjectsShellIsKeptInTheTree) {
    const std::string tree_file = root() + "/.tavel/tavel.config";
    expect({"config", "set", "project.tclsh", "tclsh9.0"}, 0, "\n");
    EXPECT_EQ(saved(tree_file),
              "# Parameter values of this project tree\n# <time>\n\nparm project.tclsh tclsh9.0\n"
              "\n# End of file\n");
    EXPECT_FALSE(file_exists(config_file()));
    expect({"config", "get", "project.tclsh"}, 0, "tclsh9.0\n\n");
    expect({"config", "list", "*tclsh"}, 0, "  helper.tclsh  \"\"\n* project.tclsh tclsh9.0\n\n");
    make_directories(root() + "/sub");
    cd(root() + "/sub");
    expect({"config", "reset", "*.tclsh"}, 0, "Reset 2 parameter(s) to their defaults.\n\n");
    EXPECT_EQ(saved(tree_file), "# Parameter values of this project tree\n# <time>\n\n\n# End of file\n");
}

// Concurrent runs of "config set" each change the file under its lock, so
// that no run's value is lost to another's save.
TEST_F(ConfigToolTest, ConcurrentSetsLoseNoValue) {
    const StringList names{"helper.tclsh",      "helper.teacup",      "helper.tkcon",     "helper.tclapp",
                           "helper.teapot-pkg", "helper.basekit.tcl", "helper.basekit.tk"};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Every round starts without a file, and the round number is part of each value, so a
        // value left from an earlier round cannot pass for a new one.
        std::filesystem::remove(config_file());
        std::string script;
        // Each set runs in a background subshell. "$0" is the tavel binary, the argument after the
        // script, and a failing run prints its name, so empty output means that all of them
        // succeeded.
        for (const auto& name : names)
            script += "(\"$0\" config set " + name + " /v" + std::to_string(round) + "/" + name +
                      " >/dev/null || echo failed " + name + ") &\n";
        // Without the wait, the shell could exit and the file be read while sets are still
        // running.
        script += "wait\n";
        RunResult r = run({"sh", "-c", script, TAVEL_BINARY});
        EXPECT_EQ(r.out, "");
        std::string saved = read(config_file());
        // The newlines at both ends make the match a whole line, such as "parm helper.tclsh
        // /v2/helper.tclsh" in round 2.
        for (const auto& name : names)
            EXPECT_NE(saved.find("\nparm " + pad(name, 18) + " /v" + std::to_string(round) + "/" + name + "\n"),
                      std::string::npos)
                << saved;
    }
}

// The tree's own parameter is saved in the tree: one its user may not write
// is named, and the per-user file is not blamed.
TEST_F(ConfigToolTest, AProjectTreeItsUserMayNotWriteIsNamed) {
    const std::string reason = "Cannot save the project tree's configuration: couldn't create directory \"" + root() +
                               "/.tavel\": permission denied\n";
    for (const StringList& args :
         {StringList{"config", "set", "project.tclsh", "tclsh9.0"}, StringList{"config", "reset", "project.*"}}) {
        SCOPED_TRACE(join(args, " "));
        std::optional<RunResult> r = tavel_as_stranger(args);
        if (!r) GTEST_SKIP() << "needs root, setpriv and the user nobody";
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(r->out, reason);
    }
    EXPECT_FALSE(file_exists(root() + "/.tavel"));
}

// The tree's own file, when it is not parm lines, is reported as the per-user
// one is: named once, with what to do about it.
TEST_F(ConfigToolTest, ATreesOwnFileThatIsNoParmLinesIsNamedOnce) {
    write(".tavel/tavel.config", "parm project.tclsh\n");
    const std::string out = "Error, wrong # args: should be \"parm name value\", in \"" + root() +
                            "/.tavel/tavel.config\"\n"
                            "Correct the file (each line reads \"parm <name> <value>\") or remove it;\n"
                            "\"tavel config set\" writes a new one.\n";
    expect({"config", "list"}, 1, out);
    expect({"info"}, 1, out);
}
