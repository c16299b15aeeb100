// The project's Tcl shell: which of the shells found a project gets by its
// `require Tcl` line or its own project.tclsh, what `tavel env` says of the
// choice, and what the tools that run project code say without any shell.
#include <sys/stat.h>

#include "harness.hpp"
#include "support/files.hpp"
#include "support/os.hpp"

// Without the Tcl 9 build (-DTAVEL_TCL9=ON) these tests skip themselves; the
// patch level they would name must still read as a string.
#ifndef TAVEL_TCL9_PATCHLEVEL
#define TAVEL_TCL9_PATCHLEVEL ""
#endif

namespace {

class TclShellTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        saved_path_ = os::getenv("PATH");
        make_directories(bin());
        // Only the shells of a test are on its search path.
        os::setenv("PATH", bin());
    }
    void TearDown() override {
        os::setenv("PATH", saved_path_);
        CliTest::TearDown();
    }
    std::string bin() const { return root() + "/bin"; }
    // A stand-in shell that answers the version query with `version`.
    void shell(const std::string& name, const std::string& version, const std::string& dir = {}) {
        std::string path = (dir.empty() ? bin() : dir) + "/" + name;
        write(path, "#!/bin/sh\necho " + version + "\n");
        ::chmod(path.c_str(), 0755);
    }
    // Written as it stands on either shell: these projects are about the statement.
    void project(const std::string& statements) { writefile("project.tavel", "project demo 1.0 D\n" + statements); }
    // The two lines of "tavel env" about the shell.
    std::string choice() {
        RunResult r = tavel({"env"});
        EXPECT_EQ(r.status, 0) << r.out;
        size_t at = r.out.find("\nTcl shell");
        if (at == std::string::npos) return r.out;
        size_t end = r.out.find("\n\n", at + 1);
        return r.out.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    }

private:
    std::string saved_path_;
};

const std::string k_names = "tclsh, tclsh9.0, tclsh8.6";

}  // namespace

// The stated requirement chooses the first shell whose Tcl satisfies it, in
// the order tclsh, tclsh9.0, tclsh8.6; without a statement, or when none
// satisfies it, the first found is the shell, as it always was.
TEST_F(TclShellTest, RequireTclChoosesAmongTheShellsOnThePath) {
    shell("tclsh", "8.6.13");
    shell("tclsh9.0", "9.0.1");
    shell("tclsh8.6", "8.6.12");
    struct Case {
        std::string statements;
        std::string shown;
    };
    const Case cases[] = {
        {"", bin() + "/tclsh\n    tclsh is the first of " + k_names +
                 " on the PATH; the project states no \"require Tcl\"."},
        {"require Tcl 9.0\n", bin() + "/tclsh9.0\n    tclsh9.0 (Tcl 9.0.1) is the first of " + k_names +
                                  " on the PATH that satisfies the project's \"require Tcl 9.0\"."},
        {"require Tcl 8.6\n", bin() + "/tclsh\n    tclsh (Tcl 8.6.13) is the first of " + k_names +
                                  " on the PATH that satisfies the project's \"require Tcl 8.6\"."},
        {"require Tcl 8.6.13-\n", bin() + "/tclsh\n    tclsh (Tcl 8.6.13) is the first of " + k_names +
                                      " on the PATH that satisfies the project's \"require Tcl 8.6.13-\"."},
        {"require Tcl 8.6.13-9.1\n", bin() + "/tclsh\n    tclsh (Tcl 8.6.13) is the first of " + k_names +
                                         " on the PATH that satisfies the project's \"require Tcl 8.6.13-9.1\"."},
        {"require Tcl 10.0\n",
         bin() + "/tclsh\n    none of " + k_names +
             " on the PATH satisfies the project's \"require Tcl 10.0\"; tclsh is the first found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        project(c.statements);
        EXPECT_EQ(choice(), "Tcl shell of this project: " + c.shown);
    }
    // The project's own warning names the shell that it got.
    project("require Tcl 9.0\n");
    EXPECT_EQ(tavel({"info"}).out.rfind("demo 1.0: D\n", 0), 0u);
    project("require Tcl 10.0\n");
    EXPECT_EQ(tavel({"info"}).out.rfind("WARNING: Your project requires Tcl 10.0, but the current\n"
                                        "tclsh is for Tcl 8.6.13.",
                                        0),
              0u);
}

// Where only versioned shells are installed (Debian's tcl9.0 brings no tclsh),
// they are found all the same; outside a project the first found is taken.
TEST_F(TclShellTest, VersionedShellsAloneAreFound) {
    shell("tclsh9.0", "9.0.1");
    EXPECT_EQ(choice(), "Tcl shell: " + bin() + "/tclsh9.0\n    tclsh9.0 is the first of " + k_names + " on the PATH.");
    shell("tclsh8.6", "8.6.13");
    project("require Tcl 8.6\n");
    EXPECT_EQ(choice(), "Tcl shell of this project: " + bin() +
                            "/tclsh8.6\n    tclsh8.6 (Tcl 8.6.13) is the first of " + k_names +
                            " on the PATH that satisfies the project's \"require Tcl 8.6\".");
}

// project.tclsh comes before helper.tclsh and the search: a name is looked for
// on the search path, a path outside the tree is taken as it is, and a program
// inside the tree (someone else's clone may hold one) is never run as the
// shell: the run says so and goes on with the shell it would have had.
TEST_F(TclShellTest, TheProjectsOwnShellSetting) {
    shell("tclsh", "8.6.13");
    shell("tclsh9.0", "9.0.1");
    make_directories(root() + "/opt");
    shell("mytclsh", "9.0.2", root() + "/opt");
    const std::string tree = root() + "/p";
    make_directories(tree);
    cd(tree);
    project("require Tcl 8.6\n");
    ASSERT_EQ(tavel({"config", "set", "helper.tclsh", bin() + "/tclsh"}).status, 0);
    const std::string file = tree + "/.tavel/tavel.config";

    ASSERT_EQ(tavel({"config", "set", "project.tclsh", "tclsh9.0"}).status, 0);
    EXPECT_EQ(choice(), "Tcl shell of this project: " + bin() +
                            "/tclsh9.0\n    tclsh9.0 on the PATH, as project.tclsh in " + file + " names it.");

    ASSERT_EQ(tavel({"config", "set", "project.tclsh", root() + "/opt/mytclsh"}).status, 0);
    EXPECT_EQ(choice(), "Tcl shell of this project: " + root() +
                            "/opt/mytclsh\n    configured for this project: "
                            "project.tclsh in " +
                            file + ".");
    RunResult info = tavel({"info"});
    EXPECT_EQ(info.out.rfind("WARNING: Your project requires Tcl 8.6, but the current\ntclsh is for Tcl 9.0.2.", 0), 0u)
        << info.out;

    ASSERT_EQ(tavel({"config", "set", "project.tclsh", "tclsh9.1"}).status, 0);
    EXPECT_EQ(choice(), "Tcl shell of this project: (NOT FOUND)\n    project.tclsh in " + file +
                            " names \"tclsh9.1\", which is not on the PATH.\n"
                            "    To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>");

    // Inside the tree, by a relative path or through a link from outside.
    make_directories(tree + "/tools");
    shell("tclsh", "8.6.13", tree + "/tools");
    ASSERT_EQ(::symlink((tree + "/tools/tclsh").c_str(), (root() + "/opt/link").c_str()), 0);
    for (const std::string& value : StringList{"tools/tclsh", root() + "/opt/link"}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(tavel({"config", "set", "project.tclsh", value}).status, 0);
        const std::string refused = "project.tclsh in " + file + " names \"" + value +
                                    "\", a program inside the project tree;\n"
                                    "tavel runs no program of the tree as its Tcl shell.  Name one outside\n"
                                    "the tree, or use 'tavel config set helper.tclsh <path>'.";
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.out.rfind("WARNING: " + refused + "\n\ndemo 1.0: D\n", 0), 0u) << r.out;
        EXPECT_EQ(choice(), "Tcl shell of this project: " + bin() +
                                "/tclsh\n    configured for this user: helper.tclsh in " + root() +
                                "/appdata/tavel.config.\n    Not used: " + replace_all(refused, "\n", "\n    "));
    }
}

// A project file that cannot be read does not stop the report.
TEST_F(TclShellTest, EnvReportsAProjectFileItCannotRead) {
    shell("tclsh", "8.6.13");
    write("project.tavel", "project demo 1.0 D\nrequire Tcl nine\n");
    EXPECT_EQ(choice(), "Tcl shell of this project: " + bin() + "/tclsh\n    tclsh is the first of " + k_names +
                            " on the PATH.\n    The project file was not read: Error in project.tavel: Invalid "
                            "version string: \"nine\"\n        at line 2: require Tcl nine");
}

// Without any shell, the tools that run project code say so and how to get
// one, instead of failing to start an empty program name.
TEST_F(TclShellTest, ToolsThatRunProjectCodeSayThatThereIsNoShell) {
    project("app demo\n");
    write("bin/demo.tcl", "puts hello\n");
    write("test/t/all_tests.test", "puts hello\n");
    write("script.tcl", "puts hello\n");
    const std::string rest = ": there is no Tcl shell.  None of " + k_names +
                             "\nis on the PATH, and none is configured.\n"
                             "To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>\n";
    const std::pair<StringList, std::string> cases[] = {
        {{"test"},
         "Summarizing test results.  Use 'tavel -verbose test'\nto see the details.\n\n"
         "Tavel cannot run the tests" +
             rest},
        {{"test", "t"}, "Tavel cannot run the tests" + rest},
        {{"run"}, "Tavel cannot run demo" + rest},
        {{"shell"}, "Tavel cannot open the console" + rest},
        {{"script.tcl"}, "Tavel cannot run script.tcl" + rest},
    };
    const std::string warning =
        "WARNING: Tavel cannot find the platform tclsh; it isn't\n"
        "on the PATH.  Please install ActiveTcl, or identify the\n"
        "correct tclsh using 'tavel config helper.tclsh'.\n"
        "To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>\n\n";
    for (const auto& [args, out] : cases) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, warning + out);
    }
}

// With the machine's Tcl 8.6 and a Tcl 9 both on the path, a project requiring
// 8.6 runs its tests and its application on 8.6, and one requiring 9.0 on 9.0.
TEST_F(TclShellTest, BothShellsOnThePathEachProjectGetsItsOwn) {
#ifdef TAVEL_TCLSH9
    const std::string tclsh9 = TAVEL_TCLSH9;
#else
    GTEST_SKIP() << "this build has no Tcl 9 (-DTAVEL_TCL9=ON builds one)";
    const std::string tclsh9;
#endif
    ASSERT_EQ(::symlink("/usr/bin/tclsh8.6", (bin() + "/tclsh").c_str()), 0);
    ASSERT_EQ(::symlink(tclsh9.c_str(), (bin() + "/tclsh9.0").c_str()), 0);
    for (const std::string version : {"8.6", "9.0"}) {
        SCOPED_TRACE(version);
        project("app demo\nrequire Tcl " + version + "\n");
        write("bin/demo.tcl", "puts \"run on [info patchlevel]\"\n");
        write("test/t/all_tests.test", "puts \"test on [info patchlevel]\"\n");
        EXPECT_EQ(choice().substr(0, choice().find('\n')),
                  "Tcl shell of this project: " + bin() + (version == "8.6" ? "/tclsh" : "/tclsh9.0"));
        RunResult run = tavel({"run"});
        EXPECT_EQ(run.out.rfind("run on " + version + ".", 0), 0u) << run.out;
        RunResult test = tavel({"-verbose", "test"});
        EXPECT_EQ(test.out.rfind("test on " + version + ".", 0), 0u) << test.out;
    }
}

// The whole chain of a Tcl 9 project that requires tcllib 2.0's json and snit,
// with the built tclsh9.0 as the only Tcl shell on the search path: a new
// project, its dependencies, tests, documents, the release build of a kit and
// an executable, the install and the run.
TEST_F(TclShellTest, ATcl9ProjectWithTcllibGoesThroughTheWholeChain) {
#ifdef TAVEL_TCLSH9
    const std::string tclsh9 = TAVEL_TCLSH9;
#else
    GTEST_SKIP() << "this build has no Tcl 9 (-DTAVEL_TCL9=ON builds one)";
    const std::string tclsh9;
#endif
    const std::string own_kits = file_dirname(TAVEL_BINARY);
    os::setenv("PATH", only_shell_path(root() + "/path", tclsh9));
    ::setenv("TAVEL_BASEKIT_DIR", own_kits.c_str(), 1);
    auto ok = [&](const StringList& args) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        return r.out;
    };
    ok({"new", "app", "demo", "demo"});
    cd(root() + "/demo");
    ok({"add", "app", "tool"});
    std::string text = read("project.tavel");
    ASSERT_NE(text.find("\nrequire Tcl 9.0\n"), std::string::npos) << text;
    writefile("project.tavel",
              replace_all(text, "\napp tool\n", "\napp tool -exetype exe\n") + "require json 1.3\nrequire snit 2.3\n");
    const std::string main = R"(namespace eval ::%s { namespace export main }
package require json
package require snit
snit::type ::%s::counter { variable n 0; method next {} { incr n } }
proc ::%s::main {argv} {
    set c [::%s::counter %AUTO%]
    $c next
    puts "[info patchlevel] [dict get [json::json2dict {{"a": [1, 2]}}] a] [$c next] $argv"
}
)";
    for (const std::string app : {"demo", "tool"}) {
        writefile("lib/app_" + app + "/main.tcl", replace_all(main, "%s", "app_" + app));
        writefile("test/app_" + app + "/app_" + app + ".test",
                  "package require tcltest 2.5\nnamespace import ::tcltest::test\n"
                  "source -encoding utf-8 ../../lib/app_" +
                      app +
                      "/pkgModules.tcl\n"
                      "test json-1 {} -body { json::json2dict {[1]} } -result 1\n"
                      "test tcl-1 {} -body { package vsatisfies [info patchlevel] 9.0 } -result 1\n"
                      "::tcltest::cleanupTests\n");
    }
    // A fresh data directory has no teapot yet.
    tavel({"teapot", "fix"});
    std::string deps = ok({"deps", "update"});
    EXPECT_NE(deps.find("json"), std::string::npos) << deps;
    std::string tests = ok({"test"});
    EXPECT_NE(tests.find("app_demo:      \tTotal\t2\tPassed\t2\tSkipped\t0\tFailed\t0"), std::string::npos) << tests;
    ok({"docs"});
    EXPECT_TRUE(is_regular_file(root() + "/demo/docs/man1/demo.html"));
    ok({"build", "all"});
    make_directories(root() + "/home/bin");
    ok({"install", "app", "demo"});
    ok({"install", "app", "tool"});
    std::string version = TAVEL_TCL9_PATCHLEVEL;
    EXPECT_EQ(ok({"run", "x"}), version + " 1 2 2 x\n\n");

    // The kit on the shell, the executable with an empty environment and no
    // Tcl library of the machine in sight.
    RunResult kit = run({tclsh9, root() + "/home/bin/demo", "k"});
    EXPECT_EQ(kit.out, version + " 1 2 2 k\n") << kit.err;
    std::string exe = root() + "/home/bin/tool";
    if (std::optional<RunResult> ran = run_without_tcl_library({exe, "e"})) {
        EXPECT_EQ(ran->out, version + " 1 2 2 e\n") << ran->err;
    }
}
