// The build and install tools, end to end with the stand-ins for teacup,
// tclapp, teapot-pkg and the basekits.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "../tools/zipdump.hpp"
#include "fake_teacup.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace {

std::string tcl_list(const StringList& words) { return tcl::merge(words); }

// The permission bits without the file type: a regular file with st_mode 0100755 gives 0755. A
// path that cannot be read gives 0, so a comparison with the expected mode fails instead of using
// an unset value.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string Rule() { return std::string(75, '-') + "\n"; }

class BuildTest : public TeacupCliTest {
protected:
    void SetUp() override {
        // The readers, found before PATH holds only the test's own programs.
        for (const char* tool : {"unzip", "zipinfo"}) programs[tool] = os::pathfind(tool);
        path = os::getenv("PATH");
        TeacupCliTest::SetUp();
        for (const char* fake : {"tclapp", "teapot-pkg"})
            ASSERT_EQ(
                ::symlink(source_path(std::string("tests/fakes/") + fake).c_str(), (root() + "/bin/" + fake).c_str()),
                0);
        ::setenv("FAKE_TCLAPP_LOG", (root() + "/tclapp.log").c_str(), 1);
        ::setenv("FAKE_TEAPOT_PKG_LOG", (root() + "/teapot-pkg.log").c_str(), 1);
        teapot = repo();
        make_directories(root() + "/home/bin");
    }
    void TearDown() override {
        ::unsetenv("FAKE_TCLAPP_LOG");
        ::unsetenv("FAKE_TEAPOT_PKG_LOG");
        ::unsetenv("SOURCE_DATE_EPOCH");
        TeacupCliTest::TearDown();
    }

    // `tavel new app demo demo`, made the current directory.
    void new_app() {
        // The new project is made below the current directory, so this has to come before the call
        // for demo() to name the right place.
        cd(root());
        // A failed ASSERT in a helper returns from the helper alone; the test that called it goes
        // on.
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(demo());
    }
    // A new project's dummy test fails as generated, and a release build stops there. Tests that
    // need the later steps call this after new_app().
    void fix_dummy() {
        std::string test = demo() + "/test/app_demo/app_demo.test";
        write(test, replace_all(read(test), "set a false", "set a true"));
    }
    // A project p 1.0 with the given declarations and a loader for each app.
    void project_p(const std::string& body, const StringList& apps = {}) {
        // The project file is replaced as a whole, while other files in the tree stay, so a test
        // can call this again to change the declarations. A loader prints "<app> runs", which
        // shows later which application was wrapped.
        write(root() + "/p/project.tavel", "project p 1.0 \"A project\"\n" + body);
        for (const auto& app : apps) write(root() + "/p/bin/" + app + ".tcl", "puts \"" + app + " runs\"\n");
        cd(root() + "/p");
    }
    // A basekit stand-in under `path`.
    void basekit(const std::string& path) {
        write(path, read(source_path("tests/fakes/basekit")));
        ::chmod(path.c_str(), 0755);
    }
    // Lines that a stand-in logged, each a Tcl list: working directory, arguments.
    StringList logged(const std::string& name) {
        std::string path = root() + "/" + name + ".log";
        if (!file_exists(path)) return {};
        StringList lines = split(read(path), '\n');
        // Splitting "a\nb\n" gives "a", "b" and an empty piece after the last newline; the empty
        // one is dropped so that back() is the latest call.
        lines.pop_back();
        return lines;
    }
    // The first line describes the archive's comment, so entry i is at index i + 1 and an archive
    // of one file gives two lines. An entry's fields are split by tabs; the tests use 0 for the
    // name, 1 for the octal mode, 3 for the system, 4 for the time and 6 for the content.
    StringList dump(const std::string& archive) {
        RunResult r = run({"/usr/bin/env", "PATH=" + path, "python3", source_path("tests/tools/zipdump.py"), archive});
        EXPECT_EQ(r.status, 0) << r.err;
        StringList lines = split(r.out, '\n');
        lines.pop_back();
        return lines;
    }

    std::string demo() const { return root() + "/demo"; }
    std::string teapot;
    std::map<std::string, std::string> programs;
    std::string path;
};

// The release build of a new application project whose dummy test passes runs
// every step, and its archive and installed kit are what both ZIP readers and
// the shell see.
TEST_F(BuildTest, ReleaseBuildOfNewAppThenInstall) {
    new_app();
    fix_dummy();
    RunResult r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string d = demo();
    EXPECT_EQ(r.out,
              "tavel build all\n"
              "\nVerifying external dependencies\n" +
                  Rule() +
                  "All dependencies are up to date.\n"
                  "\nRunning all tests\n" +
                  Rule() +
                  "app_demo:      \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n"
                  "\nFormatting Documentation\n" +
                  Rule() + "Writing " + d +
                  "/docs/index.html\n"
                  "Writing " +
                  d +
                  "/docs/man1/demo.html\n"
                  "Writing " +
                  d +
                  "/docs/man1/index.html\n"
                  "\nBuilding Application(s)\n" +
                  Rule() +
                  "Building Console app demo as demo-0.0a0.kit\n"
                  "\nBuilding Distribution .zip File(s)\n" +
                  Rule() +
                  "Making demo-0.0a0-install.zip...\n"
                  // The template's set names a LICENSE that the new tree does not have.
                  "Warning: the distribution \"install\" names LICENSE, which does not exist; it is left out.\n"
                  "\n***** Build Completed Successfully *****\n\n");

    // The archive lands in the root, its entries under demo/ in dictionary order.
    const std::string zipfile = d + "/demo-0.0a0-install.zip";
    RunResult t = run({programs["unzip"], "-t", zipfile});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("No errors detected"), std::string::npos);
    RunResult info = run({programs["zipinfo"], "-l", zipfile});
    EXPECT_NE(info.out.find("-rwxr-xr-x  2.0 unx"), std::string::npos) << info.out;
    const StringList names{"bin/demo-0.0a0.kit", "docs/index.html", "docs/man1/demo.html", "docs/man1/index.html",
                           "README.md"};
    RunResult listing = run({programs["zipinfo"], "-1", zipfile});
    StringList expected_listing;
    for (const auto& n : names) expected_listing.push_back("demo/" + n);
    EXPECT_EQ(listing.out, join(expected_listing, "\n") + "\n");
    StringList lines = dump(zipfile);
    ASSERT_EQ(lines.size(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        StringList f = split(lines[i + 1], '\t');
        EXPECT_EQ(f[0], "demo/" + names[i]);
        EXPECT_EQ(f[1], i == 0 ? "100755" : "100644");
        std::string data = read(d + "/" + names[i]);
        EXPECT_EQ(f[6], zipdump_content(data));
    }

    // The log holds what tclapp said; the kit runs.
    EXPECT_NE(read(d + "/.tavel/build_demo.log").find("Wrapped "), std::string::npos);
    RunResult kit = run({d + "/bin/demo-0.0a0.kit"});
    EXPECT_EQ(kit.status, 0) << kit.err;

    RunResult inst = tavel({"install"});
    EXPECT_EQ(inst.status, 0) << inst.out;
    const std::string dest = root() + "/home/bin/demo";
    EXPECT_EQ(inst.out, "Installing app demo-0.0a0.kit as " + dest + "\n\n");
    EXPECT_EQ(read(dest), read(d + "/bin/demo-0.0a0.kit"));
    EXPECT_EQ(Mode(dest), 0755u);
    EXPECT_FALSE(file_exists(dest + ".kit"));
}

// The release build stops at missing dependencies and at failing tests,
// before anything is built, and fails either way.
TEST_F(BuildTest, ReleaseBuildStops) {
    new_app();
    RunResult r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.find("app_demo:")),
              "app_demo:      \tTotal\t1\tPassed\t0\tSkipped\t0\tFailed\t1\n\nBuild failed due to test failures.\n");
    EXPECT_FALSE(file_exists("bin/demo-0.0a0.kit"));

    write("project.tavel", read("project.tavel") + "require textutil 1.0\n");
    r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "tavel build all\n"
              "\nVerifying external dependencies\n" +
                  Rule() +
                  "External dependencies are not all up to date:\n\n"
                  "Dependency Status:\n"
                  "  textutil 1.0                 (Not installed)\n\n"
                  "1 required package(s) must be installed.\n"
                  "Use 'tavel deps update' to install them.\n\n"
                  "Build failed due to missing external dependencies.\n");
    EXPECT_EQ(logged("tclapp"), StringList{});
}

// A library project's release build: the library step, and the archives in
// the root although the tests ran in a test directory.
TEST_F(BuildTest, ReleaseBuildOfLibraryProject) {
    // %libs stands for the package archives of the provided libraries, so the library step has to
    // run before the distribution step.
    project_p("provide mylib\ndist lib {%libs}\n");
    write("lib/mylib/mylib.tcl", "package provide mylib 1.0\n");
    // This script runs the other tests of its directory; -notfile keeps it from starting itself
    // again. The test directory is made absolute, so it does not depend on where the shell was
    // started.
    write("test/mylib/all_tests.test", R"tcl(package require tcltest 2.3
eval ::tcltest::configure $argv
::tcltest::configure -testdir [file dirname [file normalize [info script]]] -notfile all_tests.test
::tcltest::runAllTests
)tcl");
    write("test/mylib/ok.test", R"tcl(package require tcltest 2.3
eval ::tcltest::configure $argv
::tcltest::test ok-1.1 {passes} -body {expr {1 + 1}} -result 2
::tcltest::cleanupTests
)tcl");
    RunResult r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string tail = "\nBuilding Library .zip File(s)\n" + Rule() +
                             "\nBuilding lib mylib:\nGenerated package mylib 1.0 (tcl): package-mylib-1.0-tcl.zip\n" +
                             "\nBuilding Distribution .zip File(s)\n" + Rule() + "Making p-1.0-lib.zip...\n" +
                             "\n***** Build Completed Successfully *****\n\n";
    // The sizes are unsigned: with output shorter than the tail, the subtraction below would wrap
    // to a huge position and substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    StringList archive = dump(root() + "/p/p-1.0-lib.zip");
    ASSERT_EQ(archive.size(), 2u);
    // Inside the distribution the package archive is under p/lib/, although the build keeps it in
    // .tavel/teapot.
    EXPECT_EQ(split(archive[1], '\t')[0], "p/lib/package-mylib-1.0-tcl.zip");
}

// The tclapp command line, the log, and how a failing tclapp is reported.
TEST_F(BuildTest, AppBuildCommandLinesAndFailures) {
    project_p("app demo\n", {"demo"});
    write("lib/app_demo/pkgIndex.tcl", "# index\n");
    RunResult r = tavel({"build", "app"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Building Console app demo as demo-1.0.kit\n\n");
    const std::string p = root() + "/p";
    EXPECT_EQ(logged("tclapp"), StringList{tcl_list({p, "bin/demo.tcl", "lib/*/*", "-archive", teapot, "-out",
                                                     p + "/bin/demo-1.0.kit", "-follow"})});

    // Three levels below lib and required packages show in the command line.
    write("lib/app_demo/sub/file.tcl", "");
    write("project.tavel", read("project.tavel") + "require textutil::expander 1.3\nrequire Tk 8.6\napp gui -gui\n");
    write("bin/gui.tcl", "");
    write(teapot + "/package/textutil::expander/1.3.1/tcl", "");
    r = tavel({"build", "app", "gui"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Building GUI app gui as gui-1.0.kit\n\n");
    EXPECT_EQ(logged("tclapp").back(),
              tcl_list({p, "bin/gui.tcl", "lib/*/*", "lib/*/*/*", "-archive", teapot, "-out", p + "/bin/gui-1.0.kit",
                        "-follow", "-pkgref", "textutil::expander 1.3"}));

    // tclapp failing: FATAL with the log's path; the log keeps what it said.
    ::remove((teapot + "/package/textutil::expander/1.3.1/tcl").c_str());
    r = tavel({"build", "app", "demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Building Console app demo as demo-1.0.kit\n"
              "Error building app demo: child process exited abnormally\n"
              "See " +
                  p + "/.tavel/build_demo.log for details.\n");
    EXPECT_EQ(read(".tavel/build_demo.log"), "tclapp: package \"textutil::expander 1.3\" not found in the archives\n");

    // Names are checked before anything is built.
    size_t runs = logged("tclapp").size();
    r = tavel({"build", "app", "demo", "nosuch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "No application called \"nosuch\"; the project's are demo, gui.\n");
    EXPECT_EQ(logged("tclapp").size(), runs);
}

// A standalone executable for this platform is wrapped with the basekit found
// beside the Tcl shell, and runs.
TEST_F(BuildTest, ExeForThisPlatformUsesTheLocalBasekit) {
    const std::string plat = platform::identify();
    project_p("app tool -exetype exe\n", {"tool"});
    RunResult r = tavel({"build"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.out, "Building Console app tool as tool-1.0-" + plat +
                                       "\nError building app tool: no basekit found.\nTavel looked for "))
        << r.out;

    // The basekits are named for the Tcl of the shell.
    const std::string local = root() + for_the_shell("/bin/base-tcl8.6-thread-x");
    basekit(local);
    r = tavel({"build"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Building Console app tool as tool-1.0-" + plat + "\nBasekit: " + local + "\n\n");
    RunResult exe = run({root() + "/p/bin/tool-1.0-" + plat});
    EXPECT_EQ(exe.out, "tool runs\n");

    // A platform build for this very platform needs a matching record, but
    // wraps with the environment's basekit all the same.
    basekit(appdata(for_the_shell("basekits/application-base-tcl-thread-8.6.99-") + plat));
    r = tavel({"build", "for", plat});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Basekit: " + local + "\n"), std::string::npos) << r.out;
}

// Libraries: teapot.txt byte for byte, written only when it changes, and the
// package archive from teapot-pkg; then installed through teacup.
TEST_F(BuildTest, LibraryBuildAndInstall) {
    project_p("provide mylib\nprovide other\n");
    write("lib/mylib/mylib.tcl", "package provide mylib 1.0\n");
    write("lib/other/other.tcl", "package provide other 1.0\n");
    const std::string p = root() + "/p";
    RunResult r = tavel({"build", "lib", "mylib"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\nBuilding lib mylib:\nGenerated package mylib 1.0 (tcl): package-mylib-1.0-tcl.zip\n\n");
    EXPECT_EQ(read("lib/mylib/teapot.txt"),
              "Package          mylib 1.0\nMeta entrykeep \nMeta included    *\nMeta platform    tcl");
    EXPECT_EQ(logged("teapot-pkg"),
              StringList{tcl_list({p, "generate", "-t", "zip", "-o", p + "/.tavel/teapot", p + "/lib/mylib"})});
    EXPECT_EQ(run({programs["unzip"], "-t", ".tavel/teapot/package-mylib-1.0-tcl.zip"}).status, 0);

    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "lib/mylib/teapot.txt", old, 0), 0);
    ASSERT_EQ(tavel({"build", "lib", "mylib"}).status, 0);
    struct stat st {};
    ::stat("lib/mylib/teapot.txt", &st);
    EXPECT_EQ(st.st_mtime, 1000000000);

    r = tavel({"build", "lib", "mylib", "nosuch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "No library called \"nosuch\"; the project's are mylib, other.\n");
    r = tavel({"build", "lib", "mylb"});
    EXPECT_EQ(r.out, "No library called \"mylb\"; the project's are mylib, other.\nDid you mean \"mylib\"?\n");

    // Install: libraries in order, each through teacup; one not built stops it.
    r = tavel({"install", "lib"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Installing lib mylib to local teapot...\n"
              "Cannot finish installation:\n--> Library .zip 'package-other-1.0-tcl.zip' has not been built.\n");
    EXPECT_EQ(log().back(), tcl_list({"install", p + "/.tavel/teapot/package-mylib-1.0-tcl.zip"}));
    EXPECT_TRUE(is_regular_file(teapot + "/package/mylib/1.0/tcl"));
}

// Python's reading of an archive, by Debian's own python3.
StringList PythonDump(const std::string& archive) {
    proc::Result r = proc::run({.argv = {"/usr/bin/python3", source_path("tests/tools/zipdump.py"), archive},
                                .in = proc::Input::Null,
                                .out = proc::Output::Capture,
                                .err = proc::Errors::Capture});
    EXPECT_TRUE(r.exited_ok()) << r.err;
    StringList lines = split(r.out, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Without teapot-pkg, tavel writes the library's package archive itself: one
// folder <lib>-<version>/ holding the library directory's files, which both
// ZIP readers accept and which a plain tclsh loads once it is unpacked into a
// directory on its package path.
TEST_F(BuildTest, OwnPackagerWritesALoadableArchive) {
    ::unlink((root() + "/bin/teapot-pkg").c_str());
    project_p("provide mylib\n");
    write("lib/mylib/pkgIndex.tcl", "package ifneeded mylib 1.0 [list source [file join $dir mylib.tcl]]\n");
    write("lib/mylib/mylib.tcl",
          "package provide mylib 1.0\nsource [file join [file dirname [info script]] sub helper.tcl]\n");
    write("lib/mylib/sub/helper.tcl", "proc mylib_hello {} {return hello}\n");
    ::chmod("lib/mylib/sub/helper.tcl", 0750);
    write("lib/mylib/.helper.tcl.swp", "an editor's state\n");
    write(root() + "/outside.txt", "not the library's\n");
    ASSERT_EQ(::symlink((root() + "/outside.txt").c_str(), "lib/mylib/outside.txt"), 0);
    ASSERT_EQ(::symlink("sub/helper.tcl", "lib/mylib/alias.tcl"), 0);
    ASSERT_EQ(::symlink(".", "lib/mylib/self"), 0);  // walked once, not forever
    ASSERT_EQ(::symlink("nowhere", "lib/mylib/broken.tcl"), 0);
    ASSERT_EQ(::mkfifo("lib/mylib/pipe", 0644), 0);

    const std::string p = root() + "/p", zipfile = p + "/.tavel/teapot/package-mylib-1.0-tcl.zip";
    RunResult r = tavel({"build"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "\nBuilding lib mylib:\n"
              "Warning: lib/mylib/broken.tcl is a link that leads nowhere; it is not packed.\n"
              "Warning: lib/mylib/outside.txt is a link that leads out of the library directory; it is not "
              "packed.\n"
              "Warning: lib/mylib/pipe is neither a file nor a directory; it is not packed.\n"
              "Writing " +
                  zipfile + "\n\n");

    RunResult t = run({programs["unzip"], "-t", zipfile});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
    struct Entry {
        std::string name, mode, file;
    } const expected[] = {
        {"alias.tcl", "100750", "sub/helper.tcl"},  {"mylib.tcl", "100644", "mylib.tcl"},
        {"pkgIndex.tcl", "100644", "pkgIndex.tcl"}, {"sub/helper.tcl", "100750", "sub/helper.tcl"},
        {"teapot.txt", "100644", "teapot.txt"},
    };
    StringList lines = PythonDump(zipfile);
    ASSERT_EQ(lines.size(), std::size(expected) + 1) << join(lines, "\n");
    EXPECT_EQ(lines[0], "comment:");
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        StringList f = split(lines[i + 1], '\t');
        EXPECT_EQ(f[0], "mylib-1.0/" + expected[i].name);
        EXPECT_EQ(f[1], expected[i].mode);
        EXPECT_EQ(f[3], "3");  // Unix
        EXPECT_EQ(f[6], zipdump_content(read("lib/mylib/" + expected[i].file)));
    }

    // Unpacked into a directory on a plain tclsh's auto_path, it loads.
    make_directories(root() + "/site");
    ASSERT_EQ(run({programs["unzip"], "-q", zipfile, "-d", root() + "/site"}).status, 0);
    write(root() + "/load.tcl",
          "lappend auto_path " + root() + "/site\nputs \"[package require mylib] [mylib_hello]\"\n");
    RunResult loaded = run({tclsh(), root() + "/load.tcl"});
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out, "1.0 hello\n");
}

// The archive is the same byte for byte whenever SOURCE_DATE_EPOCH is; a
// library that no shell could load, and a library directory that leads out of
// the tree, are refused before anything is written there.
TEST_F(BuildTest, OwnPackagerIsReproducibleAndRefusesWhatItCannotPack) {
    ::unlink((root() + "/bin/teapot-pkg").c_str());
    project_p("provide mylib\nprovide bare\nprovide away\n");
    write("lib/mylib/pkgIndex.tcl", "package ifneeded mylib 1.0 {package provide mylib 1.0}\n");
    write("lib/mylib/notes.txt", std::string(300, 'n'));
    const std::string zipfile = ".tavel/teapot/package-mylib-1.0-tcl.zip";

    ::setenv("SOURCE_DATE_EPOCH", "1234567890", 1);
    ASSERT_EQ(tavel({"build", "lib", "mylib"}).status, 0);
    const std::string first = read(zipfile);
    struct timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const char* f : {"lib/mylib/pkgIndex.tcl", "lib/mylib/notes.txt", "lib/mylib/teapot.txt"})
        ASSERT_EQ(::utimensat(AT_FDCWD, f, later, 0), 0);
    ASSERT_EQ(tavel({"build", "lib", "mylib"}).status, 0);
    EXPECT_EQ(read(zipfile), first);
    StringList lines = PythonDump(zipfile);
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(split(lines[i], '\t')[4], "2009-02-13 23:31:30") << lines[i];

    ::setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
    RunResult r = tavel({"build", "lib", "mylib"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nBuilding lib mylib:\nInvalid SOURCE_DATE_EPOCH value: \"yesterday\"\n");
    EXPECT_EQ(read(zipfile), first);
    ::unsetenv("SOURCE_DATE_EPOCH");

    write("lib/bare/bare.tcl", "package provide bare 1.0\n");
    make_directories(root() + "/elsewhere");
    ASSERT_EQ(::symlink((root() + "/elsewhere").c_str(), "lib/away"), 0);
    const std::string p = root() + "/p";
    struct Case {
        std::string lib, out;
    } const cases[] = {
        {"bare",
         "\nBuilding lib bare:\nError building lib bare: lib/bare holds no pkgIndex.tcl, so no Tcl shell "
         "could load the package.\n"},
        {"away", "Refusing to write \"" + p + "/lib/away/teapot.txt\": it leads outside the project tree, to \"" +
                     root() + "/elsewhere/teapot.txt\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lib);
        r = tavel({"build", "lib", c.lib});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(file_exists(".tavel/teapot/package-" + c.lib + "-1.0-tcl.zip"));
    }
    EXPECT_FALSE(file_exists(root() + "/elsewhere/teapot.txt"));
}

// Without a subcommand or target type, libraries come first, then
// applications; a project with neither builds nothing and says nothing.
TEST_F(BuildTest, DefaultBuildAndInstallTakeLibrariesThenApplications) {
    project_p("");
    EXPECT_EQ(tavel({"build"}).out, "\n");
    EXPECT_EQ(tavel({"install"}).out, "\n");

    project_p("app demo\nprovide mylib\n", {"demo"});
    write("lib/mylib/mylib.tcl", "package provide mylib 1.0\n");
    RunResult r = tavel({"build"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "\nBuilding lib mylib:\nGenerated package mylib 1.0 (tcl): package-mylib-1.0-tcl.zip\n"
              "Building Console app demo as demo-1.0.kit\n\n");
    r = tavel({"install"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "Installing lib mylib to local teapot...\n"
              "Installing app demo-1.0.kit as " +
                  root() + "/home/bin/demo\n\n");
    EXPECT_TRUE(is_regular_file(teapot + "/package/mylib/1.0/tcl"));
    EXPECT_EQ(Mode(root() + "/home/bin/demo"), 0755u);
}

TEST_F(BuildTest, InstallChecksNamesAndBuiltFiles) {
    project_p("app demo\napp other\nprovide mylib\n", {"demo", "other"});
    write("bin/demo-1.0.kit", "new kit\n");
    ::chmod("bin/demo-1.0.kit", 0750);
    write(root() + "/home/bin/demo", "old copy\n");
    const std::string home = root() + "/home/bin/";
    struct Case {
        StringList args;
        int status;
        std::string out;
    } cases[] = {
        {{"install", "demo"}, 2, "Usage: tavel install ?app|lib? ?<name>...?\n"},
        {{"install", ""}, 2, "Usage: tavel install ?app|lib? ?<name>...?\n"},
        {{"install", "", "demo"}, 2, "Usage: tavel install ?app|lib? ?<name>...?\n"},
        {{"install", "app", "nosuch"},
         2,
         "No such application in project.tavel: \"nosuch\"\nThe project's applications are: demo, other.\n"},
        {{"install", "lib", "nosuch"},
         2,
         "No such library is provided in project.tavel: \"nosuch\"\nThe project's libraries are: mylib.\n"},
        {{"install", "lib"},
         1,
         "Cannot finish installation:\n--> Library .zip 'package-mylib-1.0-tcl.zip' has not been built.\n"},
        {{"install", "app"},
         1,
         "Installing app demo-1.0.kit as " + home +
             "demo\n"
             "Cannot finish installation:\n--> Executable 'other-1.0.kit' has not been built.\n"},
        {{"install", "app", "demo"}, 0, "Installing app demo-1.0.kit as " + home + "demo\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(read(home + "demo"), "new kit\n");
    EXPECT_EQ(Mode(home + "demo"), 0750u);
}

// A platform build picks the newest matching local basekit by version order,
// builds only the exe applications and only the %platform distributions.
TEST_F(BuildTest, BuildForAnotherPlatform) {
    project_p(
        "app tool -exetype exe\napp kit\n"
        "dist install-%platform {%apps}\ndist plain {%apps}\n",
        {"tool", "kit"});
    const std::string kits = appdata("basekits/");
    // The basekits are named for the Tcl of the shell.
    for (const char* v : {"8.6.3.1", "8.6.10.1", "8.6.4.1"})
        basekit(kits + for_the_shell("application-base-tcl-thread-" + std::string(v) + "-win32-ix86.exe"));
    basekit(kits + for_the_shell("application-base-tcl-8.6.11.1-win32-ix86.exe"));

    const std::string notice =
        "\nTavel will now attempt to build this project's executables for \n"
        "platform 'win32-ix86'.  Tavel assumes that 'tavel build all'\n"
        "has already succeeded for the current platform--all tests\n"
        "pass, all documentation has been formatted, and any library\n"
        ".zip files have been built.\n\n";
    auto expected = [&](const std::string& kit) {
        return notice + "\nBuilding Application(s)\n" + Rule() +
               "Building Console app tool as tool-1.0-win32-ix86.exe\n" + "Basekit: " + kits + for_the_shell(kit) +
               "\n" + "\nBuilding Distribution .zip File(s)\n" + Rule() +
               "Making p-1.0-install-win32-ix86.zip...\n\n***** Build Completed Successfully *****\n\n";
    };
    RunResult r = tavel({"build", "for", "win32-ix86"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, expected("application-base-tcl-thread-8.6.10.1-win32-ix86.exe"));
    StringList archive = dump("p-1.0-install-win32-ix86.zip");
    ASSERT_EQ(archive.size(), 2u);
    EXPECT_EQ(split(archive[1], '\t')[0], "p/bin/tool-1.0-win32-ix86.exe");
    EXPECT_FALSE(file_exists("p-1.0-plain.zip"));

    // Patterns choose the basekit; the archive is named for the platform built.
    r = tavel({"build", "for", "win32-*", "-version", for_the_shell("8.6.3*")});
    EXPECT_EQ(r.out,
              replace_all(expected("application-base-tcl-thread-8.6.3.1-win32-ix86.exe"), "'win32-ix86'", "'win32-*'"));
    EXPECT_EQ(dump("p-1.0-install-win32-ix86.zip").size(), 2u);
    r = tavel({"build", "for", "win32-ix86", "-threads", "false"});
    EXPECT_EQ(r.out, expected("application-base-tcl-8.6.11.1-win32-ix86.exe"));

    const std::string no_tcl =
        "This project requires a Tcl-only basekit, but no \n"
        "Tcl-only basekit that meets your constraints was found \n"
        "on the local disk.  Use 'tavel basekit list' to see\n"
        "the basekits available from the 'net, and \n"
        "'tavel basekit get' to retrieve the one you need.\n";
    struct Case {
        StringList args;
        std::string out;
        int status = 2;  // a mistake in the command line
    } cases[] = {
        {{"build", "for", "linux-ix86"}, no_tcl, 1},
        {{"build", "for", "win32-ix86", "-threads", "maybe"}, "Invalid -threads value: \"maybe\"\n"},
        {{"build", "for"}, "Usage: tavel build for platform ?options...?\n"},
        {{"build", "all", "x"}, "Usage: tavel build all \n"},
        {{"build", "libapp", "x"}, "Usage: tavel build libapp \n"},
        {{"build", "nosuch"}, "Unknown subcommand: \"nosuch\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult e = tavel(c.args);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.out, c.out);
    }

    // A GUI application needs a Tk basekit; a project of kits has nothing to do.
    write("project.tavel", "project p 1.0 \"A project\"\napp gui -gui -exetype exe\n");
    r = tavel({"build", "for", "win32-ix86"});
    EXPECT_EQ(r.out,
              "This project requires a Tk basekit, but no Tk\n"
              "basekit that meets your constraints was found on\n"
              "the local disk.  Use 'tavel basekit list' to see\n"
              "the basekits available from the 'net, and \n"
              "'tavel basekit get' to retrieve the one you need.\n");
    write("project.tavel", "project p 1.0 \"A project\"\napp kit\n");
    r = tavel({"build", "for", "win32-ix86"});
    EXPECT_EQ(r.out,
              "This project does not define any applications that are\n"
              "build as standalone executables, so there is nothing to\n"
              "do.\n");
}

// tavel's own wrapper reads SOURCE_DATE_EPOCH as the other archive writers
// do: a value that is no count of seconds fails the build with its name.
TEST_F(BuildTest, OwnWrapperRefusesABadSourceDateEpoch) {
    ::unlink((root() + "/bin/tclapp").c_str());
    project_p("app demo\n", {"demo"});
    ::setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
    RunResult r = tavel({"build", "app"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Building Console app demo as demo-1.0.kit\n"
              "Error building app demo: Invalid SOURCE_DATE_EPOCH value: \"yesterday\"\n"
              "See " +
                  root() + "/p/.tavel/build_demo.log for details.\n");
    EXPECT_FALSE(file_exists("bin/demo-1.0.kit"));
}

// A platform pattern for which the newest Tcl-only and Tk basekits are of two
// platforms builds each application for its basekit's platform, and makes
// every %platform set once for each of them, named for it.
TEST_F(BuildTest, BuildForAPatternOfTwoPlatformsMakesAnArchiveForEach) {
    project_p("app tool -exetype exe\napp gui -gui -exetype exe\ndist install-%platform {%apps}\n", {"tool", "gui"});
    const std::string kits = appdata("basekits/");
    // The basekits are named for the Tcl of the shell.
    basekit(kits + for_the_shell("application-base-tcl-thread-8.6.10.1-win32-ix86.exe"));
    basekit(kits + for_the_shell("application-base-tk-thread-8.6.10.1-win32-x86_64.exe"));
    RunResult r = tavel({"build", "for", "win32-*"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("\nBuilding Application(s)")),
              "\nBuilding Application(s)\n" + Rule() +
                  "Building Console app tool as tool-1.0-win32-ix86.exe\n"
                  "Basekit: " +
                  kits + for_the_shell("application-base-tcl-thread-8.6.10.1-win32-ix86.exe\n") +
                  "Building GUI app gui as gui-1.0-win32-x86_64.exe\n"
                  "Basekit: " +
                  kits + for_the_shell("application-base-tk-thread-8.6.10.1-win32-x86_64.exe\n") +
                  "\nBuilding Distribution .zip File(s)\n" + Rule() +
                  "Making p-1.0-install-win32-ix86.zip...\n"
                  "Making p-1.0-install-win32-x86_64.zip...\n"
                  "\n***** Build Completed Successfully *****\n\n");
    for (const auto& [plat, exe] : {std::pair<std::string, std::string>{"win32-ix86", "tool-1.0-win32-ix86.exe"},
                                    {"win32-x86_64", "gui-1.0-win32-x86_64.exe"}}) {
        SCOPED_TRACE(plat);
        StringList archive = dump("p-1.0-install-" + plat + ".zip");
        ASSERT_EQ(archive.size(), 2u);
        EXPECT_EQ(split(archive[1], '\t')[0], "p/bin/" + exe);
    }
    EXPECT_FALSE(file_exists("p-1.0-install-win32-*.zip"));
}

}  // namespace

// A tree that its user may read but not write (someone else's checkout) is
// a message naming what could not be written, for applications and libraries.
using BuildWithoutHelpersTest = CliTest;

TEST_F(BuildWithoutHelpersTest, ATreeItsUserMayNotWriteIsAMessage) {
    write("p/project.tavel", "project p 1.0 \"A project\"\napp demo\nprovide mylib\n");
    write("p/bin/demo.tcl", "puts demo\n");
    cd("p");
    write("lib/mylib/pkgIndex.tcl", "package ifneeded mylib 1.0 {}\n");
    ASSERT_EQ(tavel({"info"}).status, 0);
    std::filesystem::remove_all(".tavel");
    std::optional<RunResult> r = tavel_as_stranger({"build", "app"});
    if (!r) GTEST_SKIP() << "needs root, setpriv and the user nobody";
    const std::string p = root() + "/p";
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->out,
              "Building Console app demo as demo-1.0.kit\n"
              "Cannot keep the project's working files: couldn't create directory \"" +
                  p + "/.tavel\": permission denied\n");
    r = tavel_as_stranger({"build", "lib"});
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->out,
              "Error building lib mylib: couldn't open \"" + p + "/lib/mylib/teapot.txt\": permission denied\n");
    EXPECT_FALSE(file_exists(".tavel"));
}
