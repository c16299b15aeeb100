// The new tool: listing and explaining tree types, its refusals, and the
// application project it creates, which must run and stay in step with its
// project file.
#include "harness.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <tcl.h>

#include <algorithm>
#include <filesystem>

#include "support/files.hpp"
#include "support/os.hpp"
#include "support/process.hpp"

using NewTest = CliTest;

namespace {

const std::string k_app_usage = R"(Usage: tavel new app project appname


The "app" tree type creates a project tree skeleton for a Tcl
application given a project name and an application name.

The project name is used as the directory name for the root of the 
project tree.  The application name is used as the name of the
application loader file and the application package,

   <project>/bin/<appname>.tcl
   <project>/lib/app_<appname>/...
   <project>/test/app_<appname>/...

)";

// The files of a new "demo" project with the application "demo".
const StringList k_new_files = {
    "README.md",
    "bin/demo.tcl",
    "docs/index.taveldoc",
    "docs/man1/demo.manpage",
    "lib/app_demo/main.tcl",
    "lib/app_demo/pkgIndex.tcl",
    "lib/app_demo/pkgModules.tcl",
    "lib/tavelinfo/pkgIndex.tcl",
    "lib/tavelinfo/pkgModules.tcl",
    "lib/tavelinfo/tavelinfo.tcl",
    "project.tavel",
    "test/app_demo/all_tests.test",
    "test/app_demo/app_demo.test",
};

std::string Tclsh() { return test_tclsh(); }

// The major and minor version of the tclsh on the PATH, which a new project
// requires.
std::string ShellTclVersion() {
    proc::Result r = proc::run({.argv = {Tclsh(), source_path("tests/cli/fixtures/patchlevel.tcl")},
                                .out = proc::Output::Capture,
                                .err = proc::Errors::Capture});
    if (r.exit_code != 0) return {};
    StringList parts = split(trim(r.out), '.');
    if (parts.size() > 2) parts.resize(2);
    return join(parts, ".");
}

// Every regular file below `dir`, relative to it, sorted.
StringList FilesBelow(const std::string& dir) {
    StringList out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Sets every file's modification time far into the past, so that any later
// write shows, however coarse the file system's clock.
void AgeFiles(const std::string& dir, const StringList& files) {
    const struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    for (const auto& f : files) ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + f).c_str(), times, 0), 0) << f;
}

// The files whose modification time is no longer the aged one.
StringList WrittenFiles(const std::string& dir, const StringList& files) {
    StringList out;
    for (const auto& f : files) {
        struct stat st {};
        if (::stat((dir + "/" + f).c_str(), &st) != 0 || st.st_mtim.tv_sec != 946684800) out.push_back(f);
    }
    return out;
}

std::string Fixture(const std::string& rel, const std::string& tclversion) {
    return replace_all(readfile(source_path("tests/cli/fixtures/newapp/" + rel)), "@TCLVERSION@", tclversion);
}

}  // namespace

// A new tree, made by "tavel new" in the test's directory.
class NewTreeTest : public CliTest {
protected:
    // tavel new <type> <project> <name>, in <root>/<project>.
    void create(const std::string& type, const std::string& project, const std::string& name) {
        ASSERT_FALSE(Tclsh().empty()) << "these tests need tclsh on the PATH";
        tclversion_ = ShellTclVersion();
        ASSERT_FALSE(tclversion_.empty());
        created_ = tavel({"new", type, project, name});
        proot_ = os::pwd() + "/" + project;
    }

    std::string tclversion_;
    RunResult created_;
    std::string proot_;
};

class NewAppTest : public NewTreeTest {
protected:
    void SetUp() override {
        NewTreeTest::SetUp();
        create("app", "demo", "demo");
    }

    std::string expected(const std::string& rel) { return Fixture(rel, tclversion_); }
    std::string file(const std::string& rel) { return read(proot_ + "/" + rel); }
};

TEST_F(NewAppTest, WritesThirteenFilesByteForByte) {
    EXPECT_EQ(created_.status, 0);
    EXPECT_EQ(created_.out, "Creating an \"app\" tree at " + proot_ + "/...\n\n");
    ASSERT_EQ(FilesBelow(proot_), k_new_files);
    EXPECT_FALSE(file_exists(proot_ + "/.tavel"));

    for (const auto& rel : k_new_files) {
        if (rel == "lib/tavelinfo/tavelinfo.tcl") continue;
        SCOPED_TRACE(rel);
        EXPECT_EQ(file(rel), expected(rel));
    }

    // The metadata line is checked apart: its pairs may come in any order.
    std::string info = file("lib/tavelinfo/tavelinfo.tcl");
    const std::string lead = "    array set meta ";
    size_t from = info.find(lead);
    size_t to = info.find("\n\n    namespace export", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    info.replace(from + lead.size(), to - from - lead.size(), "@META@");
    EXPECT_EQ(info, expected("lib/tavelinfo/tavelinfo.tcl"));

    struct stat st {};
    ASSERT_EQ(::stat((proot_ + "/bin/demo.tcl").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(NewAppTest, TheApplicationRunsThroughItsLoader) {
    RunResult r = run({Tclsh(), "demo/bin/demo.tcl", "a", "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "demo 0.0a0\n\nArgs: <a b>\n");
    EXPECT_EQ(r.err, "");

    // Also straight from the shell, as the first lines promise.
    r = run({proot_ + "/bin/demo.tcl", "x y"});
    EXPECT_EQ(r.out, "demo 0.0a0\n\nArgs: <{x y}>\n");
}

// The loader asks for the major and minor version, not this machine's patch
// level: it starts on an 8.6 shell of another patch level, here a shell whose
// Tcl calls itself 8.6.12.
TEST_F(NewAppTest, TheLoaderStartsOnAnotherPatchLevel) {
    ASSERT_NE(file("project.tavel").find("\nrequire Tcl " + tclversion_ + "\n"), std::string::npos);
    write("shim.tcl",
          "package forget Tcl\n"
          "package provide Tcl " +
              test_tcl_version() +
              ".12\n"
              "set tcl_patchLevel " +
              test_tcl_version() +
              ".12\n"
              "set argv0 [lindex $argv 0]\n"
              "set argv [lrange $argv 1 end]\n"
              "incr argc -1\n"
              "source $argv0\n");
    RunResult r = run({Tclsh(), "shim.tcl", "demo/bin/demo.tcl", "a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "demo 0.0a0\n\nArgs: <a>\n");
}

TEST_F(NewAppTest, TheInformationPackageCarriesTheMetadata) {
    write("query.tcl", R"(lappend auto_path [file join [pwd] demo lib]
package require tavelinfo
puts [tavelinfo project]
puts [tavelinfo description]
puts [tavelinfo version]
puts [tavelinfo homepage]
puts [tavelinfo isgui demo]
puts [tavelinfo isgui nosuch]
array set m [array get ::tavelinfo::meta]
foreach key [lsort [array names m]] { puts "$key=[string trim $m($key)]" }
)");
    RunResult r = run({Tclsh(), "query.tcl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "demo\nYour project description\n0.0a0\nhttp://home.page.url\n0\n0\n"
              "apps=demo\n"
              "description=Your project description\n"
              "distpat-install=%apps\n    docs/*.html\n    docs/man*/*.html\n    README.md\n    LICENSE\n"
              "dists=install\n"
              "exetype-demo=kit\n"
              "gui-demo=0\n"
              "homepage=http://home.page.url\n"
              "local-Tcl=0\n"
              "project=demo\n"
              "provides=\n"
              "requires=Tcl\n"
              "version=0.0a0\n"
              "version-Tcl=" +
                  tclversion_ + "\n");
}

TEST_F(NewAppTest, InfoShowsTheNewProject) {
    cd("demo");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0);
    std::string tcl = "    Tcl  " + tclversion_ + "  \n";
    EXPECT_EQ(r.out,
              "demo 0.0a0: Your project description\n\n"
              "Project Tree:\n    " +
                  proot_ +
                  "\n\n"
                  "Applications:\n"
                  "    Name  Mode     ExeType\n"
                  "    ----  -------  -------\n"
                  "    demo  Console  kit    \n\n"
                  "Required Packages:\n" +
                  tcl +
                  "\n"
                  "Distribution Sets:\n    install\n\n");
}

TEST_F(NewAppTest, TheTestSuiteHasOneFailingPlaceholder) {
    cd("demo/test/app_demo");
    RunResult r = run({Tclsh(), "all_tests.test"});
    EXPECT_NE(r.out.find("==== dummy-1.1 dummy test FAILED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total\t1\tPassed\t0\tSkipped\t0\tFailed\t1"), std::string::npos) << r.out;
}

TEST_F(NewAppTest, FirstRunRewritesOnlyTheLoaderAndTheSecondNothing) {
    cd("demo");
    AgeFiles(proot_, k_new_files);
    RunResult r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(WrittenFiles(proot_, k_new_files), StringList{"bin/demo.tcl"});
    EXPECT_EQ(file("bin/demo.tcl"),
              replace_all(expected("bin/demo.tcl"), "    package require Tk ", "package require Tk "));

    AgeFiles(proot_, k_new_files);
    r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(WrittenFiles(proot_, k_new_files), StringList{});
}

TEST_F(NewAppTest, AVersionChangeRewritesTheTaggedLines) {
    cd("demo");
    ASSERT_EQ(tavel({"info"}).status, 0);  // settles the loader
    // A package of the project's own beside the generated one, and a
    // directory that holds no package files at all.
    write("lib/extra/pkgIndex.tcl", "# -tavel-ifneeded-begin\nold\n# -tavel-ifneeded-end");
    write("lib/extra/pkgModules.tcl",
          "# -tavel-provide-begin\npackage provide extra 0.0a0\n# -tavel-provide-end\n"
          "  # -tavel-require-begin\n  package require Tk\n  # -tavel-require-end\n");
    make_directories("lib/empty");
    std::string modules = file("lib/app_demo/pkgModules.tcl");
    modules = replace_all(modules, "# -tavel-require-begin INSERT PACKAGE REQUIRES HERE\n",
                          "# -tavel-require-begin INSERT PACKAGE REQUIRES HERE\n"
                          "    package require Tk\n"
                          "# the console\n"
                          "\n"
                          "package   require extra 0.0a0 ;# ours\n"
                          "package require textutil::expander 1.0\n"
                          "package require nosuch 2.0\n"
                          "package require {broken\n");
    write("lib/app_demo/pkgModules.tcl", modules);
    std::string project = replace_all(file("project.tavel"), "0.0a0", "1.2");
    project += "require Tk 8.6-\nrequire textutil::expander 1.3 -local\n";
    write("project.tavel", project);

    AgeFiles(proot_, k_new_files);
    RunResult r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string path = proot_ + "/lib/app_demo/pkgModules.tcl";
    EXPECT_EQ(r.out.rfind("Warning: " + path +
                              " \n"
                              "requires package \"nosuch\", but \"nosuch\" is\n"
                              "not required in project.tavel.\n\n"
                              "demo 1.2: Your project description\n",
                          0),
              0u)
        << r.out;

    std::string index = expected("lib/app_demo/pkgIndex.tcl");
    EXPECT_EQ(file("lib/app_demo/pkgIndex.tcl"), replace_all(index, "app_demo 0.0a0", "app_demo 1.2"));
    std::string want = replace_all(expected("lib/app_demo/pkgModules.tcl"), "app_demo 0.0a0", "app_demo 1.2");
    want = replace_all(want, "# -tavel-require-begin INSERT PACKAGE REQUIRES HERE\n",
                       "# -tavel-require-begin INSERT PACKAGE REQUIRES HERE\n"
                       "package require Tk 8.6-\n"
                       "# the console\n"
                       "\n"
                       "package require extra 1.2\n"
                       "package require textutil::expander 1.3\n"
                       "package require nosuch 2.0\n"
                       "package require {broken\n");
    EXPECT_EQ(file("lib/app_demo/pkgModules.tcl"), want);

    // No final line feed before, none after; the indented require markers
    // are no block.
    EXPECT_EQ(file("lib/extra/pkgIndex.tcl"),
              "# -tavel-ifneeded-begin\n"
              "package ifneeded extra 1.2 [list source -encoding utf-8 [file join $dir pkgModules.tcl]]\n"
              "# -tavel-ifneeded-end");
    EXPECT_EQ(file("lib/extra/pkgModules.tcl"),
              "# -tavel-provide-begin\npackage provide extra 1.2\n# -tavel-provide-end\n"
              "  # -tavel-require-begin\n  package require Tk\n  # -tavel-require-end\n");
    EXPECT_EQ(FilesBelow(proot_ + "/lib/empty"), StringList{});

    // Of the information package only the metadata changes; the loader's Tcl
    // requirement did not change.
    EXPECT_EQ(WrittenFiles(proot_, k_new_files),
              (StringList{"lib/app_demo/pkgIndex.tcl", "lib/app_demo/pkgModules.tcl", "lib/tavelinfo/tavelinfo.tcl"}));
    write("version.tcl", "lappend auto_path lib; package require tavelinfo; puts [tavelinfo version]\n");
    EXPECT_EQ(run({Tclsh(), "version.tcl"}).out, "1.2\n");
}

TEST_F(NewTest, WithoutArgumentsListsTheTreeTypes) {
    RunResult r = tavel({"new"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, R"(Tavel supports the following project tree types:


  Type     Arguments
  -------- ---------------------------------
  app      project appname
  lib      project package

To see details about a particular tree type, enter
"tavel new <ttype>" with no additional arguments.

)");
}

TEST_F(NewTest, AWrongArgumentCountShowsUsageAndHelp) {
    for (const StringList& args : {StringList{"new", "app"}, StringList{"new", "app", "demo"},
                                   StringList{"new", "app", "demo", "demo", "more"}}) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, k_app_usage);
        EXPECT_EQ(FilesBelow(root()), StringList{});
    }
}

TEST_F(NewTest, RefusalsCreateNothing) {
    RunResult r = tavel({"new", "web", "demo", "demo"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "Tavel doesn't define a project tree type called \n"
              "\"web\".  Enter \"tavel new\" without any other\n"
              "arguments to see a complete list of tree types.\n");

    write("demo", "a file in the way\n");
    r = tavel({"new", "app", "demo", "demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "A directory called \"demo\" already exists here.\n");
    EXPECT_EQ(read("demo"), "a file in the way\n");

    std::filesystem::create_symlink("nowhere", "dangling");
    r = tavel({"new", "app", "dangling", "demo"});
    EXPECT_EQ(r.out, "A directory called \"dangling\" already exists here.\n");

    // An empty name stands for the current directory itself, which must not
    // become a project root.
    r = tavel({"new", "app", "", "demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "A directory called \"\" already exists here.\n");
    EXPECT_FALSE(file_exists("project.tavel"));

    // Inside a tree the tree check comes before the name check.
    write("outer/project.tavel", "project outer 1.0 Outer\n");
    make_directories("outer/sub/demo");
    cd("outer/sub");
    r = tavel({"new", "app", "demo", "demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Tavel will not create a project tree within another\n"
              "project tree.  Please move to a directory outside\n"
              "any project tree.\n");
    EXPECT_EQ(FilesBelow(root() + "/outer/sub"), StringList{});
}

static std::string k_unusable_app(const std::string& name) {
    return "The application name \"" + name +
           "\" cannot be used for a new project:\n"
           "its package, Tcl variables and man page need a name of letters,\n"
           "digits and underscores only, at most 200 of them.";
}

static std::string k_unusable_package(const std::string& name) {
    return "The package name \"" + name +
           "\" cannot be used for a new project:\n"
           "its namespace, Tcl variables and man page need a name of letters,\n"
           "digits and underscores only, at most 200 of them, other than \"tavelinfo\".";
}

// A project or application name that the project file would refuse is refused
// before anything is written, wherever it points.
TEST_F(NewTest, BadNamesLeaveNothingBehind) {
    make_directories("sub");
    cd("sub");
    const std::string outside = root() + "/elsewhere/p";
    struct Case {
        StringList names;
        std::string message;
        std::string type = "app";
    };
    const Case cases[] = {
        {{"../escape", "x"},
         "Error in project.tavel: Input \"project\" contains illegal characters or whitespace: \"../escape\""},
        {{outside, "x"},
         "Error in project.tavel: Input \"project\" contains illegal characters or whitespace: \"" + outside + "\""},
        {{"my%app", "demo"},
         "Error in project.tavel: Input \"project\" contains illegal characters or whitespace: \"my%app\""},
        {{" demo", "demo"},
         "Error in project.tavel: Input \"project\" contains illegal characters or whitespace: \" demo\""},
        {{"demo", "../x"},
         "Error in project.tavel: Input \"name\" contains illegal characters or whitespace: \"../x\""},
        {{"demo", "a b"}, "Error in project.tavel: Input \"name\" contains illegal characters or whitespace: \"a b\""},
        {{"demo", ""}, "Error in project.tavel: Input \"name\" requires a non-empty value."},
        // The project file takes these, but the new application's Tcl
        // variables, namespace and man page could not.
        {{"demo", "my-app"}, k_unusable_app("my-app")},
        {{"demo", "q.r"}, k_unusable_app("q.r")},
        // The same for a library project's package, which also may not take
        // the name of the generated information package.
        {{"../escape", "x"},
         "Error in project.tavel: Input \"project\" contains illegal characters or whitespace: \"../escape\"",
         "lib"},
        {{"demo", "a/b"},
         "Error in project.tavel: Input \"name\" contains illegal characters or whitespace: \"a/b\"",
         "lib"},
        {{"demo", "my-lib"}, k_unusable_package("my-lib"), "lib"},
        {{"demo", "tavelinfo"}, k_unusable_package("tavelinfo"), "lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.names, "|"));
        RunResult r = tavel({"new", c.type, c.names[0], c.names[1]});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.message + "\n");
        for (const auto& f : FilesBelow(root())) EXPECT_EQ(f.rfind("appdata/", 0), 0u) << f;
        EXPECT_FALSE(file_exists(root() + "/elsewhere"));
        EXPECT_FALSE(file_exists(root() + "/escape"));
        EXPECT_EQ(FilesBelow(root() + "/sub"), StringList{});
    }
}

TEST_F(NewTest, WithoutTclshTheLibraryVersionIsRequired) {
    std::string saved = os::getenv("PATH");
    make_directories("emptybin");
    os::setenv("PATH", root() + "/emptybin");
    RunResult r = tavel({"new", "app", "demo", "demo"});
    os::setenv("PATH", saved);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Creating an \"app\" tree at " + os::pwd() +
                         "/demo/...\n"
                         "WARNING: Tavel cannot find the platform tclsh; it isn't\n"
                         "on the PATH.  Please install ActiveTcl, or identify the\n"
                         "correct tclsh using 'tavel config helper.tclsh'.\n"
                         "To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>\n\n\n");
    EXPECT_NE(read("demo/project.tavel").find("\nrequire Tcl " TCL_VERSION "\n"), std::string::npos);
}

// The files of a new "mylib" library project with the package "mylib".
const StringList k_lib_files = {
    "README.md",           "docs/index.taveldoc",       "docs/mann/mylib.manpage",
    "lib/mylib/mylib.tcl", "lib/mylib/pkgIndex.tcl",    "lib/mylib/pkgModules.tcl",
    "project.tavel",       "test/mylib/all_tests.test", "test/mylib/mylib.test",
};

class NewLibTest : public NewTreeTest {
protected:
    void SetUp() override {
        NewTreeTest::SetUp();
        create("lib", "mylib", "mylib");
    }
};

TEST_F(NewLibTest, WritesItsFilesByteForByte) {
    EXPECT_EQ(created_.status, 0);
    EXPECT_EQ(created_.out, "Creating a \"lib\" tree at " + proot_ + "/...\n\n");
    ASSERT_EQ(FilesBelow(proot_), k_lib_files);
    for (const auto& rel : k_lib_files) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(read(proot_ + "/" + rel),
                  replace_all(readfile(source_path("tests/cli/fixtures/newlib/" + rel)), "@TCLVERSION@", tclversion_));
    }
    // The first run finds every generated file in step with the project file.
    cd("mylib");
    AgeFiles(proot_, k_lib_files);
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "mylib 0.0a0: Your project description\n\n"
              "Project Tree:\n    " +
                  proot_ +
                  "\n\n"
                  "Provided Libraries:\n    mylib(n)\n\n"
                  "Required Packages:\n    Tcl  " +
                  tclversion_ +
                  "  \n\n"
                  "Distribution Sets:\n    install\n\n");
    EXPECT_EQ(WrittenFiles(proot_, k_lib_files), StringList{});
    EXPECT_FALSE(file_exists(proot_ + "/lib/tavelinfo"));
}

// A library project is ready for the whole cycle: its tests pass, its
// documents format, its package builds with tavel's own packager, and its
// distribution set carries the built package and the documents.
TEST_F(NewLibTest, TestsDocsBuildAndDistSucceed) {
    cd("mylib");
    RunResult r = tavel({"test"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("mylib:         \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n"), std::string::npos) << r.out;

    r = tavel({"docs"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string page : {"docs/index.html", "docs/mann/mylib.html", "docs/mann/index.html"})
        EXPECT_TRUE(is_regular_file(proot_ + "/" + page)) << page;
    EXPECT_NE(read(proot_ + "/docs/mann/mylib.html").find("<dt><b><a name=\"hello\">hello <i>arglist</i></a></b><dd>"),
              std::string::npos);

    r = tavel({"build"});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string archive = proot_ + "/.tavel/teapot/package-mylib-0.0a0-tcl.zip";
    r = run({"unzip", "-Z1", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "mylib-0.0a0/mylib.tcl\nmylib-0.0a0/pkgIndex.tcl\nmylib-0.0a0/pkgModules.tcl\n"
              "mylib-0.0a0/teapot.txt\n");

    r = tavel({"dist"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = run({"unzip", "-Z1", "mylib-0.0a0-install.zip"});
    EXPECT_EQ(r.out,
              "mylib/docs/index.html\nmylib/docs/mann/index.html\nmylib/docs/mann/mylib.html\n"
              "mylib/lib/package-mylib-0.0a0-tcl.zip\nmylib/README.md\n");
}
