// Project trees: finding the root, reading project.tavel with its checks and
// messages, the info tool, and user scripts run in the project's context.
#include "harness.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/files.hpp"
#include "support/os.hpp"

using ProjectTest = CliTest;

namespace {

const std::string k_tree_message =
    "This tool can only be used in a project tree.\nSee \"tavel help\" for more information.\n";

}  // namespace

TEST_F(ProjectTest, BadProjectFilesNameTheirError) {
    struct Case {
        std::string file;
        std::string result;  // after "Error in project.tavel: "
    };
    const Case cases[] = {
        {"project demo 1.0", "wrong # args: should be \"project project version description\""},
        {"homepage", "wrong # args: should be \"homepage url\""},
        {"project demo 1.0 D\ndist a", "wrong # args: should be \"dist name patterns\""},
        {"set x 1", "invalid command name \"set\""},
        {"project demo 1.0 D\nproject demo 1.0 D", "Multiple \"project\" statements in file"},
        {"project demo 1.0 D\ndist a *\ndist a *", "Duplicate distribution: \"a\""},
        {"project demo 1.0 D\napp demo -exetype", "Input \"exetype\" is not one of (kit, exe): \"\""},
        {"project demo 1.0 D\napp demo -exetype zip", "Input \"exetype\" is not one of (kit, exe): \"zip\""},
        {"project demo 1.0 D\napp demo stray", "Unknown option: \"stray\""},
        {"project demo 1.0 D\nrequire Tk 8.6 -global", "Unknown option: \"-global\"\nDid you mean \"-local\"?"},
        {"project {My App} 1.0 D", "Input \"project\" contains illegal characters or whitespace: \"My App\""},
        {"project { } 1.0 D", "Input \"project\" requires a non-empty value."},
        {"project demo 1.0 {  }", "Input \"description\" requires a non-empty value."},
        {"project demo 8 D", "Invalid version string: \"8\""},
        {"project demo 8a6.1 D", "Invalid version string: \"8a6.1\""},
        {"project demo 1.0 D\nrequire Tcl 8.5-8.6-9", "Invalid version requirement: \"8.5-8.6-9\""},
        {"project demo 1.0 D\nrequire Tcl -8.6", "Invalid version string: \"\""},
        {"project demo 1.0 D\nprovide a/b", "Input \"name\" contains illegal characters or whitespace: \"a/b\""},
        {"project demo 1.0 D\ndist a%b *", "Input \"testname\" contains illegal characters or whitespace: \"a%b\""},
        {"project demo 1.0 D\nrequire { } 1.0", "Input \"name\" requires a non-empty value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write("project.tavel", c.file + "\n");
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 1);
        // The failing statement is the last line of each file.
        StringList lines = split(c.file, '\n');
        std::string place = "    at line " + std::to_string(lines.size()) + ": " + lines.back();
        std::string reason = c.result, hint;
        if (size_t nl = reason.find('\n'); nl != std::string::npos) {
            hint = reason.substr(nl);
            reason.resize(nl);
        }
        EXPECT_EQ(r.out, "Error in project.tavel: " + reason + "\n" + place + hint + "\n");
    }
}

// The line named is the one that the failing statement begins on, also when
// the fault lies further on in it, and the statement is the one that failed
// among several on a line.  Tcl's parser and variable lookup are reported in
// the same form, without a trace, every time the file is read.
TEST_F(ProjectTest, ErrorsNameTheLineAndStatementWhereTheyAre) {
    const std::string p = "# demo\nproject demo 1.0 {A demo}\n";
    struct Case {
        std::string body;  // after the two lines of p
        std::string out;
    };
    const Case cases[] = {
        {"\n\napp mytool -gu\n", "Unknown option: \"-gu\"\n    at line 5: app mytool -gu\nDid you mean \"-gui\"?"},
        {"dist install {\n    %apps\n", "missing close-brace\n    at line 3: dist install { ..."},
        {"app a; app b -x; app c\n", "Unknown option: \"-x\"\n    at line 3: app b -x"},
        {"set x $y\n", "can't read \"y\": no such variable\n    at line 3: set x $y"},
        {"app one\n  app two \\\n    -exetype zip\n",
         "Input \"exetype\" is not one of (kit, exe): \"zip\"\n    at line 4: app two ..."},
        {"require x [dist a {\n  b}\n  provide a/b]\n",
         "Input \"name\" contains illegal characters or whitespace: \"a/b\"\n    at line 3: require x [dist a { ..."},
        {"aap demo\n", "invalid command name \"aap\"\n    at line 3: aap demo\nDid you mean \"app\"?"},
        {"requires Tk 8.6\n",
         "invalid command name \"requires\"\n    at line 3: requires Tk 8.6\nDid you mean \"require\"?"},
        {"sett x\n", "invalid command name \"sett\"\n    at line 3: sett x"},
        {"app {a}b\n", "extra characters after close-brace\n    at line 3: app {a}b"},
        {"homepage " + std::string(150, 'x') + " more\n",
         "wrong # args: should be \"homepage url\"\n    at line 3: homepage " + std::string(91, 'x') + " ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        write_as_is("project.tavel", p + c.body);
        // Read afresh, then again with the cache of earlier runs in place.
        for (int run = 0; run < 2; ++run) {
            RunResult r = tavel({"info"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Error in project.tavel: " + c.out + "\n");
        }
    }
}

TEST_F(ProjectTest, FileWithoutProjectStatement) {
    write("project.tavel", "# only a comment\n\n");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "The project.tavel file doesn't define a project.\nPlease add a \"project\" statement.\n");
}

TEST_F(ProjectTest, AMissingCloseBraceIsAnErrorOfTheFileWithoutATrace) {
    write("project.tavel", "project demo 1.0 {unbalanced\napp demo\n");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error in project.tavel: missing close-brace\n    at line 1: project demo 1.0 {unbalanced ...\n");
}

TEST_F(ProjectTest, InfoShowsTheMetadata) {
    write("project.tavel", R"(# A project with everything
project demo 1.2 {
    A demonstration
        project
}
homepage http://example.com/demo
app demo
app tool -gui -exetype exe
app demo -gui
provide demolib
provide demolib
require Tcl 8.5-
require Tk 8.6
require textutil::expander 1.3 -local
dist install {README %apps}
dist src-%platform {*}
)");
    make_directories("sub/dir");
    cd("sub/dir");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "demo 1.2: A demonstration project\n\n"
              "Project Tree:\n    " +
                  root() +
                  "\n\n"
                  "Applications:\n"
                  "    Name  Mode  ExeType\n"
                  "    ----  ----  -------\n"
                  "    demo  GUI   kit    \n"
                  "    tool  GUI   exe    \n\n"
                  "Provided Libraries:\n    demolib(n)\n\n"
                  "Required Packages:\n"
                  "    Tcl                 8.5-          \n"
                  "    Tk                  8.6           \n"
                  "    textutil::expander  1.3    (local)\n\n"
                  "Distribution Sets:\n    install\n    src-%platform\n\n");
}

// The same facts as one JSON object, read back with Python's json; any other
// argument keeps the usage error of a tool without arguments.
TEST_F(ProjectTest, InfoJsonHoldsWhatTheTablesShow) {
    const std::string v = test_tcl_version();
    write_as_is("project.tavel", R"(project demo 1.2 {A "quoted"	demo}
homepage http://example.com/demo
app demo
app tool -gui -exetype exe
provide demolib
require Tcl )" + v + R"(
require Tk )" + v + R"(
require textutil::expander 1.3 -local
dist install {README %apps {a b}}
dist src-%platform {*}
)");
    RunResult r = tavel({"info", "-json"});
    ASSERT_EQ(r.status, 0) << r.out;
    write("info.json", r.out);
    const std::string expected = R"({
        "project": "demo", "version": "1.2", "description": 'A "quoted" demo',
        "homepage": "http://example.com/demo", "root": ROOT,
        "applications": [{"name": "demo", "exetype": "kit", "gui": False},
                         {"name": "tool", "exetype": "exe", "gui": True}],
        "provides": ["demolib"],
        "requires": [{"name": "Tcl", "version": ")" +
                                 v + R"(", "local": False},
                     {"name": "Tk", "version": ")" +
                                 v + R"(", "local": False},
                     {"name": "textutil::expander", "version": "1.3", "local": True}],
        "distributions": [{"name": "install", "patterns": ["README", "%apps", "a b"]},
                          {"name": "src-%platform", "patterns": ["*"]}],
        "warnings": []})";
    RunResult check = run({"/usr/bin/python3", "-c",
                           "import json, sys\n"
                           "got = json.load(open('info.json'))\n"
                           "want = eval(sys.argv[1], {'ROOT': sys.argv[2]})\n"
                           "assert list(got) == list(want), list(got)\n"
                           "assert got == want, got\n",
                           expected, root()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_TRUE(ends_with(r.out, "}\n\n")) << "the object, then the empty line that ends every run";

    // A project without applications, libraries or distributions has empty lists.
    write("project.tavel", "project bare 1.0 Bare\n");
    r = tavel({"info", "-json"});
    write("info.json", r.out);
    check = run({"/usr/bin/python3", "-c",
                 "import json\ngot = json.load(open('info.json'))\n"
                 "assert [got[k] for k in ('applications', 'provides', 'distributions')] == [[], [], []], got\n"
                 "assert got['homepage'] and got['requires'][0]['name'] == 'Tcl', got\n"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    for (const StringList& args :
         {StringList{"info", "-xml"}, StringList{"info", "json"}, StringList{"info", "-json", "-json"}}) {
        SCOPED_TRACE(join(args, " "));
        r = tavel(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "Usage: tavel info \n");
    }

    write("project.tavel", "project bare 1.0 Bare\ndist broken \"a {b\"\n");
    r = tavel({"info", "-json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "The patterns of distribution \"broken\" are no Tcl list: unmatched open brace in list\n");
}

// Em spaces, no-break spaces and the like are white space, as Tcl has them.
TEST_F(ProjectTest, DescriptionIsTrimmedAndCondensedByTclRules) {
    write("project.tavel", "project demo 1.0 \"\u2003A\u00a0\u00a0small\u3000\tdemo\u2003\u00a0\"\n");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("demo 1.0: A small demo\n"), std::string::npos) << r.out;
}

TEST_F(ProjectTest, TclIsRequiredByDefaultAndWarnsWhenUnsatisfied) {
    const std::string v = test_tcl_version();
    write_as_is("project.tavel", "project demo 1.0 Demo\n");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Required Packages:\n    Tcl  8.6  \n"), std::string::npos) << r.out;
    // The default is a requirement like any other: a Tcl 9 shell does not meet it.
    EXPECT_EQ(
        r.out.rfind("WARNING: Your project requires Tcl 8.6, but the current\ntclsh is for Tcl " + v + ".", 0) == 0,
        v != "8.6")
        << r.out;

    const std::string unmet = v == "9.0" ? "8.6" : "9.0";
    write("project.tavel", "project demo 1.0 Demo\nrequire Tcl " + unmet + "\n");
    r = tavel({"info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(
                  "WARNING: Your project requires Tcl " + unmet + ", but the current\ntclsh is for Tcl " + v + ".", 0),
              0u)
        << r.out;
}

// The three warnings about the Tcl shell, each followed by an empty line, and
// the run going on after them.
TEST_F(ProjectTest, ShellWarningsComeFirstAndTheToolStillRuns) {
    struct Case {
        std::string tclsh;  // the shell script standing in for tclsh, or none
        std::string warning;
    };
    const Case cases[] = {
        {"",
         "WARNING: Tavel cannot find the platform tclsh; it isn't\n"
         "on the PATH.  Please install ActiveTcl, or identify the\n"
         "correct tclsh using 'tavel config helper.tclsh'.\n"
         "To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>\n\n"},
        {"#!/bin/sh\nexit 1\n",
         "WARNING: Tavel cannot identify the version of the \n"
         "current tclsh.  This implies that Tavel cannot execute\n"
         "it.  Please verify that the tclsh is working properly.\n\n"},
        // A shell that never answers is given up on at the time limit, as
        // one that fails (the limit is set short below).
        {"#!/bin/sh\nexec /bin/sleep 600\n",
         "WARNING: Tavel cannot identify the version of the \n"
         "current tclsh.  This implies that Tavel cannot execute\n"
         "it.  Please verify that the tclsh is working properly.\n\n"},
        {"#!/bin/sh\necho 8.5.19\n",
         "WARNING: Your project requires Tcl 8.6, but the current\n"
         "tclsh is for Tcl 8.5.19.  Please change your requirement,\n"
         "or install the desired version of Tcl.\n\n"},
        // An answer that is no version satisfies no requirement.
        {"#!/bin/sh\necho hello world\n",
         "WARNING: Your project requires Tcl 8.6, but the current\n"
         "tclsh is for Tcl hello world.  Please change your requirement,\n"
         "or install the desired version of Tcl.\n\n"},
        {"#!/bin/sh\necho 8.6.0\n", ""},
    };
    write_as_is("project.tavel", "project demo 1.0 Demo\n");
    std::string saved = os::getenv("PATH");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].tclsh);
        std::string bin = root() + "/bin" + std::to_string(i);
        make_directories(bin);
        if (!cases[i].tclsh.empty()) {
            write(bin + "/tclsh", cases[i].tclsh);
            ::chmod((bin + "/tclsh").c_str(), 0755);
        }
        os::setenv("PATH", bin);
        const bool hangs = cases[i].tclsh.find("sleep") != std::string::npos;
        if (hangs) ::setenv("TAVEL_PACKAGE_TIMEOUT", "1", 1);
        RunResult r = tavel({"info"});
        RunResult json = tavel({"info", "-json"});
        if (hangs) ::unsetenv("TAVEL_PACKAGE_TIMEOUT");
        os::setenv("PATH", saved);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, r.out.find("Project Tree:")), cases[i].warning + "demo 1.0: Demo\n\n");
        // Asked for JSON, the warning is in the object, not before it.
        EXPECT_EQ(json.status, 0);
        write("info.json", json.out);
        std::string warning = cases[i].warning.substr(0, cases[i].warning.find_last_not_of('\n') + 1);
        RunResult check = run({"/usr/bin/python3", "-c",
                               "import json, sys\n"
                               "got = json.load(open('info.json'))['warnings']\n"
                               "assert got == ([sys.argv[1]] if sys.argv[1] else []), got\n",
                               warning});
        EXPECT_EQ(check.status, 0) << json.out << check.err;
    }
}

// A loader file's warning about a package the project does not require, and
// the shell's, are carried in the JSON object in the order they are printed.
TEST_F(ProjectTest, InfoJsonCarriesEveryWarningOfThePreparation) {
    const std::string unmet = test_tcl_version() == "9.0" ? "8.6" : "9.0";
    write("project.tavel", "project demo 1.0 Demo\nrequire Tcl " + unmet + "\nprovide foo\n");
    write("lib/foo/pkgIndex.tcl", "# -tavel-ifneeded-begin\n# -tavel-ifneeded-end\n");
    write("lib/foo/pkgModules.tcl", "package require snit\n");
    RunResult text = tavel({"info"});
    RunResult json = tavel({"info", "-json"});
    ASSERT_EQ(json.status, 0) << json.out;
    std::string before = text.out.substr(0, text.out.find("demo 1.0: Demo\n"));
    ASSERT_NE(before.find("WARNING: Your project requires Tcl " + unmet), std::string::npos) << text.out;
    write("info.json", json.out);
    RunResult check = run({"/usr/bin/python3", "-c",
                           "import json, sys\n"
                           "got = json.load(open('info.json'))['warnings']\n"
                           "assert '\\n\\n'.join(got) + '\\n\\n' == sys.argv[1], got\n",
                           before});
    EXPECT_EQ(check.status, 0) << json.out << check.err << before;
}

TEST_F(ProjectTest, NestedTreesUseTheNearestRoot) {
    write("project.tavel", "project outer 1.0 Outer\n");
    write("inner/project.tavel", "project inner 1.0 Inner\n");
    make_directories("inner/deep");
    cd("inner/deep");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.out.rfind("inner 1.0: Inner\n\nProject Tree:\n    " + root() + "/inner\n", 0), 0u) << r.out;
}

// Brackets, braces and stars in the root's own path are plain characters:
// the package files below it are still found and kept in step.
TEST_F(ProjectTest, RootWithPatternCharactersStillFindsItsPackages) {
    for (std::string dir : {"p[1]x", "q{a,b}", "r*"}) {
        SCOPED_TRACE(dir);
        write(dir + "/project.tavel", "project demo 1.4 Demo\nprovide foo\n");
        write(dir + "/lib/foo/pkgIndex.tcl", "# -tavel-ifneeded-begin\n# -tavel-ifneeded-end\n");
        cd(dir);
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read("lib/foo/pkgIndex.tcl"),
                  "# -tavel-ifneeded-begin\n"
                  "package ifneeded foo 1.4 [list source -encoding utf-8 [file join $dir pkgModules.tcl]]\n"
                  "# -tavel-ifneeded-end\n");
        cd(root());
    }
}

TEST_F(ProjectTest, OutsideATreeToolsAndScriptsAreRefused) {
    write("script.tcl", "puts hello\n");
    for (const StringList& args : {StringList{"info"}, StringList{"info", "extra"}, StringList{"script.tcl"}}) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, k_tree_message);
    }
    // help reads no project file, even an unreadable one above it.
    RunResult h = tavel({"help"});
    EXPECT_EQ(h.status, 0);
}

TEST_F(ProjectTest, UserScriptsRunInTheProjectContext) {
    write("project.tavel", "project demo 1.0 Demo\n");
    write("version", "puts \"args=<$argv> lib=<$env(TCLLIBPATH)> cwd=<[pwd]>\"\n");
    make_directories("sub");
    write("sub/fail.tcl", "puts before\nexit 3\n");
    // A file named like a tool is a script.
    RunResult r = tavel({"version", "a b", "c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "args=<{a b} c> lib=<" + root() + "/lib> cwd=<" + root() + ">\n\n");

    cd("sub");
    r = tavel({"fail.tcl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "before\n\nError while running fail.tcl: child process exited abnormally\n");
}

// From a subdirectory, TCLLIBPATH still names the root's lib directory, as a
// Tcl list: one element even when the path holds a blank.
TEST_F(ProjectTest, UserScriptSeesTheLibraryPathAsAList) {
    write("with blank/project.tavel", "project demo 1.0 Demo\n");
    write("with blank/sub/env.tcl", "puts \"$env(TCLLIBPATH)|[llength $env(TCLLIBPATH)]|$argv\"\n");
    cd("with blank/sub");
    RunResult r = tavel({"env.tcl", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{" + root() + "/with blank/lib}|1|x\n\n");
}

// A script is found and run where Tcl finds it: ".." after a link climbs from
// where the link leads, even where the kernel's own walk finds nothing (here
// nm/deep/x/y does not exist).
TEST_F(ProjectTest, UserScriptIsFoundAsTclFindsItThroughLinks) {
    write("project.tavel", "project demo 1.0 Demo\n");
    make_directories("nm/deep/real1");
    write("nm/deep/x/s.tcl", "puts \"script=<[info script]>\"\n");
    std::filesystem::create_symlink(root() + "/nm/deep/real1", root() + "/nm/L1");
    std::filesystem::create_symlink("../x/y", root() + "/nm/deep/real1/L2");
    RunResult r = tavel({"nm/L1/L2/../s.tcl"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "script=<" + os::normalize(root()) + "/nm/deep/x/s.tcl>\n\n");
}

TEST_F(ProjectTest, ProjectFileIsCheckedBeforeTheArgumentCount) {
    write("project.tavel", "bogus\n");
    RunResult r = tavel({"info", "extra"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error in project.tavel: invalid command name \"bogus\"\n    at line 1: bogus\n");
}

// A project file that is not a regular file is refused before it is opened:
// a pipe would block the run for ever and a device would never end.
TEST_F(ProjectTest, ProjectFileThatIsNoRegularFileIsRefused) {
    const std::string message =
        "Error in project.tavel: couldn't read \"" + root() + "/project.tavel\": not a regular file\n";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"fifo", [] { ASSERT_EQ(::mkfifo("project.tavel", 0644), 0); }},
        {"link to a device", [] { std::filesystem::create_symlink("/dev/zero", "project.tavel"); }},
        {"directory", [] { std::filesystem::create_directory("project.tavel"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, message);
        std::filesystem::remove("project.tavel");
    }
    // A link to a regular file is read as the file.
    write("real.tavel", "project demo 1.0 Demo\n");
    std::filesystem::create_symlink("real.tavel", "project.tavel");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0) << r.out;
}

// Package directory names go into generated Tcl as list elements: a blank or a
// bracket stays part of the name, so scanning the indexes runs nothing.
TEST_F(ProjectTest, PackageNamesAreWrittenAsListElements) {
    struct Case {
        std::string dir;
        std::string word;  // the name as the files must carry it
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"my pkg", "{my pkg}"},
        {"x[puts INJECTED]", "{x[puts INJECTED]}"},
        {"y$dir", "{y$dir}"},
    };
    std::string lines;
    for (const auto& c : cases) lines += "package require " + c.word + "\n";
    write("project.tavel", "project demo 1.4 Demo\n");
    for (const auto& c : cases) {
        write("lib/" + c.dir + "/pkgIndex.tcl", "# -tavel-ifneeded-begin\n# -tavel-ifneeded-end\n");
        write("lib/" + c.dir + "/pkgModules.tcl",
              "# -tavel-provide-begin\n# -tavel-provide-end\n# -tavel-require-begin\n" + lines +
                  "# -tavel-require-end\n");
    }
    RunResult r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string required;
    for (const auto& c : cases) required += "package require " + c.word + " 1.4\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(read("lib/" + c.dir + "/pkgIndex.tcl"),
                  "# -tavel-ifneeded-begin\n"
                  "package ifneeded " +
                      c.word +
                      " 1.4 [list source -encoding utf-8 [file join $dir pkgModules.tcl]]\n"
                      "# -tavel-ifneeded-end\n");
        EXPECT_EQ(read("lib/" + c.dir + "/pkgModules.tcl"), "# -tavel-provide-begin\npackage provide " + c.word +
                                                                " 1.4\n# -tavel-provide-end\n"
                                                                "# -tavel-require-begin\n" +
                                                                required + "# -tavel-require-end\n");
    }
    // Tcl's own package scan finds every name as it is and runs nothing.
    write("scan.tcl",
          "lappend auto_path [file join [pwd] lib]\n"
          "catch {package require nosuch}\n"
          "foreach n {plain {my pkg} {x[puts INJECTED]} {y$dir}} {puts \"$n=[package versions $n]\"}\n");
    RunResult scan = run({test_tclsh(), "scan.tcl"});
    EXPECT_EQ(scan.err, "");
    EXPECT_EQ(scan.out, "plain=1.4\nmy pkg=1.4\nx[puts INJECTED]=1.4\ny$dir=1.4\n");
}

// A user with neither HOME nor a home in the password database has no
// per-user data directory: every run ends with a FATAL error naming the
// variables, rather than writing to /.tavel.  It takes root to become such a
// user.
TEST_F(ProjectTest, NoHomeDirectoryAnywhereIsFatal) {
    const std::string setpriv = os::pathfind("setpriv");
    if (::geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv";
    // A copy that the stranger may run, wherever the build tree lies.
    const std::string bin = root() + "/public";
    make_directories(bin);
    std::filesystem::copy_file(TAVEL_BINARY, bin + "/tavel");
    ::chmod(root().c_str(), 0755);
    ::chmod(bin.c_str(), 0755);
    ::chmod((bin + "/tavel").c_str(), 0755);
    RunResult r = run({setpriv, "--reuid=54321", "--regid=54321", "--clear-groups", "/usr/bin/env", "-i",
                       "PATH=/usr/bin:/bin", "/bin/sh", "-c", "cd / && exec \"$0\" help", bin + "/tavel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Tavel cannot find your home directory: HOME is not set and the password\n"
              "database names none.  Set HOME, or set TAVEL_APP_DATA to the directory\n"
              "for Tavel's per-user data.\n");
    EXPECT_FALSE(file_exists("/.tavel"));
}

// A project file that its user may not read is an error of the file, as one
// that is no regular file is.
TEST_F(ProjectTest, AProjectFileItsUserMayNotReadIsAnErrorOfTheFile) {
    write("project.tavel", "project demo 1.0 D\n");
    ::chmod("project.tavel", 0600);
    std::optional<RunResult> r = tavel_as_stranger({"info"});
    if (!r) GTEST_SKIP() << "needs root, setpriv and the user nobody";
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->out, "Error in project.tavel: couldn't open \"" + root() + "/project.tavel\": permission denied\n");
}
