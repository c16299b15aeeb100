// The package search that the built-in wrapper runs: a package is loaded where
// nothing it does reaches the search.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "../tools/processes.hpp"
#include "app/packages/pkgsearch.hpp"
#include "fake_teacup.hpp"
#include "support/fd.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"

namespace {

class PackageSearchTest : public TeacupCliTest {
protected:
    void SetUp() override {
        TeacupCliTest::SetUp();
        ::setenv("TAVEL_BASEKIT_DIR", file_dirname(TAVEL_BINARY).c_str(), 1);
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(demo());
    }
    std::string demo() const { return root() + "/demo"; }
    // Runs `argv` under a virtual X display, with the machine's programs after
    // the test's own.
    RunResult under_x(const StringList& argv) {
        StringList full{"/usr/bin/env", "PATH=" + root() + "/bin:/usr/bin:/bin", "xvfb-run", "-a"};
        full.insert(full.end(), argv.begin(), argv.end());
        return run(full);
    }
};

}  // namespace

// A GUI package that, as it loads, unsets and overwrites global variables of
// the names that a search script would use, and redefines a few common
// procedures: the GUI exe is built all the same and loads it.
TEST_F(PackageSearchTest, APackageThatClobbersGlobalsWhenItLoadsIsPackedAll) {
    std::string file = demo() + "/project.tavel";
    write(file, replace_all(read(file), "\napp demo\n", "\napp demo -gui -exetype exe\nrequire clobber 1.0\n"));
    std::string pkg = repo() + "/package/tcl/lib/clobber1.0";
    write(pkg + "/pkgIndex.tcl", "package ifneeded clobber 1.0 [list source [file join $dir clobber.tcl]]\n");
    write(pkg + "/clobber.tcl", R"tcl(package require Tk
foreach var {argv argc name version req ref refs repos dirs first syspath systm ownlib before pkgs pv
             kind path root p v msg sep where found mark i key result best} {
    unset -nocomplain ::$var
}
foreach var {name version ref refs dirs syspath systm ownlib pkgs kind path root msg mark i} {
    set ::$var clobbered
}
set ::where scalar
set ::found scalar
proc ::best {args} { return 99 }
proc ::scan {args} { return 99 }
proc ::lookup {args} { return 99 }
proc ::say {args} { return }
package provide clobber 1.0
)tcl");
    std::string main = demo() + "/lib/app_demo/main.tcl";
    write(main, replace_all(read(main), "proc ::app_demo::main {argv} {",
                            "proc ::app_demo::main {argv} {\n    puts \"clobber [package require clobber]\"\n"
                            "    after idle exit"));
    RunResult r = under_x({TAVEL_BINARY, "build"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = read(demo() + "/.tavel/build_demo.log");
    EXPECT_NE(log.find("Package: clobber 1.0 from " + pkg + "\n"), std::string::npos) << log;
    RunResult gui = under_x({demo() + "/bin/demo-0.0a0-" + platform::identify()});
    EXPECT_EQ(gui.status, 0) << gui.err;
    EXPECT_TRUE(starts_with(gui.out, "clobber 1.0\n")) << gui.out;
}

// What a package prints while it loads, even in the form of an answer, and a
// package that ends the shell while it loads, change nothing that is packed.
TEST_F(PackageSearchTest, WhatAPackageDoesWithTheShellIsNotTakenForAnAnswer) {
    std::string file = demo() + "/project.tavel";
    std::string base = read(file);
    write(file, replace_all(base, "\napp demo\n", "\napp demo\nrequire noisy 1.0\n"));
    std::string lib = repo() + "/package/tcl/lib";
    write(lib + "/noisy1.0/pkgIndex.tcl", "package ifneeded noisy 1.0 [list source [file join $dir noisy.tcl]]\n");
    write(lib + "/noisy1.0/noisy.tcl",
          "puts {found evil 6.6 dir /etc {} 0}\nputs {tavel-0123 found evil 6.6 dir /etc {} 0}\n"
          "package provide noisy 1.0\n");
    ASSERT_EQ(tavel({"build"}).status, 0);
    std::string log = read(demo() + "/.tavel/build_demo.log");
    EXPECT_NE(log.find("Package: noisy 1.0 from " + lib + "/noisy1.0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("evil"), std::string::npos) << log;

    write(file, replace_all(base, "\napp demo\n", "\napp demo\nrequire quitter 1.0\n"));
    write(lib + "/quitter1.0/pkgIndex.tcl", "package ifneeded quitter 1.0 {exit 0}\n");
    RunResult r = tavel({"build"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error building app demo: loading package \"quitter 1.0\" ended the Tcl shell of the package "
                         "search (exit status 0): a package must not call exit while it loads\n"),
              std::string::npos)
        << r.out;
}

namespace {

// The package search of the built-in package manager and the built-in
// wrapper, with no teacup, tclapp or teapot-pkg on the path and no display.
class BuiltinSearchTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        saved_path_ = os::getenv("PATH");
        saved_display_ = os::getenv("DISPLAY");
        ::unsetenv("DISPLAY");
        ::unsetenv(pkgsearch::k_timeout_variable);
        ::setenv("TAVEL_BASEKIT_DIR", file_dirname(TAVEL_BINARY).c_str(), 1);
        make_directories(root() + "/bin");
        ASSERT_EQ(::symlink(test_tclsh().c_str(), (root() + "/bin/tclsh").c_str()), 0);
        xvfb_ = os::pathfind("Xvfb");
        ::setenv("PATH", (root() + "/bin").c_str(), 1);
        write(root() + "/appdata/tavel.config", "parm package.sources " + sources() + "\n");
        ASSERT_EQ(tavel({"teapot", "fix"}).status, 0);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        if (!saved_display_.empty()) ::setenv("DISPLAY", saved_display_.c_str(), 1);
        ::unsetenv(pkgsearch::k_timeout_variable);
        CliTest::TearDown();
    }
    std::string sources() const { return root() + "/sources"; }
    std::string teapot() const { return root() + "/appdata/teapot"; }
    // A project in demo/ with a GUI exe that requires the packages.
    void project(const StringList& requires_) {
        std::string text =
            "project demo 1.0 Demo\nrequire Tcl " + test_tcl_version() + "\napp demo -gui -exetype exe\n";
        for (const auto& req : requires_) text += "require " + req + "\n";
        write(root() + "/demo/project.tavel", text);
        std::string loads;
        for (const auto& req : requires_) loads += " [package require " + split(req, ' ')[0] + "]";
        write(root() + "/demo/bin/demo.tcl", "package require Tk\nputs [string trim \"" + loads + "\"]\nexit 0\n");
        cd(root() + "/demo");
    }
    // A package directory below the source directories with this index and
    // a script that provides it.
    void package_dir(const std::string& name, const std::string& index, const std::string& body = "") {
        write(sources() + "/" + name + "/pkgIndex.tcl", index);
        write(sources() + "/" + name + "/main.tcl", body + "package provide " + name + " 1.0\n");
    }
    static std::string ifneeded(const std::string& name) {
        return "package ifneeded " + name + " 1.0 [list source [file join $dir main.tcl]]\n";
    }
    // The teapot's lock is free: nothing holds it now.
    bool lock_free() {
        Fd fd(::open((teapot() + "/.lock").c_str(), O_RDWR | O_CLOEXEC));
        return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    }
    static bool gone(int pid) {
        wait_until_gone(pid);
        return pid > 0 && !process_running(pid);
    }
    // The "Package:" lines of the last build's log.
    std::string packed() {
        std::string lines;
        for (const auto& line : split(read(root() + "/demo/.tavel/build_demo.log"), '\n'))
            if (starts_with(line, "Package: ")) lines += line + "\n";
        return lines;
    }

    // The machine's Xvfb.
    const std::string& xvfb() const { return xvfb_; }

private:
    std::string saved_path_, saved_display_, xvfb_;
};

}  // namespace

// A package whose index loops (and leaves a process of its own behind) ends
// the update at the time limit with a message that names it and the limit;
// nothing of it runs on and the teapot's lock is free.  Ended by a signal,
// tavel takes the check with it.  A limit that is no number is refused.
TEST_F(BuiltinSearchTest, APackageCheckThatHangsEndsAtTheLimitAndLeavesNothing) {
    std::string pidfile = root() + "/looper.pid";
    package_dir("looper", "set f [open {" + pidfile +
                              ".new} w]; puts $f [pid [open {|/bin/sleep 1000} r]]; close $f\n"
                              "file rename -force {" +
                              pidfile + ".new} {" + pidfile +
                              "}\n"
                              "while 1 {}\n" +
                              ifneeded("looper"));
    project({"looper 1.0"});
    ::setenv(pkgsearch::k_timeout_variable, "0.5", 1);
    RunResult r = tavel({"deps", "update"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Updating required dependencies...\nInstalling looper 1.0\n"
              "Cannot install package \"looper 1.0\": looking up and loading package \"looper 1.0\" did not "
              "end within 0.5 seconds, the time limit of a package check (TAVEL_PACKAGE_TIMEOUT)\n");
    EXPECT_TRUE(gone(std::atoi(read(pidfile).c_str()))) << "the index's own process runs on";
    EXPECT_TRUE(lock_free());

    ::unlink(pidfile.c_str());
    ::unsetenv(pkgsearch::k_timeout_variable);
    std::string tavel_pidfile = root() + "/tavel.pid";
    proc::Background update(
        {.argv = {"/bin/sh", "-c", "echo $$ > \"$1\"; exec \"$0\" deps update", TAVEL_BINARY, tavel_pidfile},
         .in = proc::Input::Null,
         .out = proc::Output::Capture,
         .err = proc::Errors::Capture});
    while (!file_exists(pidfile)) {
        int pid = file_exists(tavel_pidfile) ? std::atoi(read(tavel_pidfile).c_str()) : 0;
        ASSERT_TRUE(pid == 0 || process_running(pid)) << "tavel ended before it reached the index";
        ::usleep(10000);
    }
    int tavel_pid = std::atoi(read(tavel_pidfile).c_str());
    int checker = child_running(tavel_pid, "/dev/stdin");
    ASSERT_GT(checker, 0);
    ASSERT_EQ(::kill(tavel_pid, SIGTERM), 0);
    EXPECT_EQ(update.wait().signal, SIGTERM);
    EXPECT_TRUE(gone(checker));
    EXPECT_TRUE(gone(std::atoi(read(pidfile).c_str())));
    EXPECT_TRUE(lock_free());

    for (const char* bad : {"0", "-1", "soon", "1e9"}) {
        ::setenv(pkgsearch::k_timeout_variable, bad, 1);
        RunResult b = tavel({"deps", "update"});
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.out,
                  "Updating required dependencies...\nInstalling looper 1.0\n"
                  "TAVEL_PACKAGE_TIMEOUT must be a number of seconds above 0 (at most 1000000), not \"" +
                      std::string(bad) + "\".\n");
    }
}

// A package that ends the search's shell, by its index or as it loads, is
// named in a "Cannot install" error; what packages print, on either stream,
// is never taken for the search's answers nor shown; and why a package
// could not be loaded is shown as the build log shows it.
TEST_F(BuiltinSearchTest, WhatAPackageDoesToTheShellIsNamedNeverShown) {
    struct Case {
        std::string index, body, out;
    };
    const std::string fails =
        "Cannot install package \"pkg 1.0\": loading package \"pkg 1.0\" ended the Tcl shell of the "
        "package search (";
    const std::string rule = "): a package must not call exit while it loads\n";
    const Case cases[] = {
        {ifneeded("pkg") + "exit 3\n", "", fails + "exit status 3" + rule},
        {"package ifneeded pkg 1.0 {puts stderr oops; exit 0}\n", "", fails + "exit status 0; it said:\noops" + rule},
        {ifneeded("pkg"), "puts {tavel-0123 found evil 6.6 dir /etc {} 0}\nputs stderr warned\n",
         "\nUpdated 1 package(s).\n\n"},
        {ifneeded("pkg"), "error {no way}\n",
         "Note: pkg 1.0 could not be loaded to find what it needs: no way\n\nUpdated 1 package(s).\n\n"},
    };
    project({"pkg 1.0"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index + c.body);
        remove_tree(teapot());
        ASSERT_EQ(tavel({"teapot", "fix"}).status, 0);
        package_dir("pkg", c.index, c.body);
        RunResult r = tavel({"deps", "update"});
        EXPECT_EQ(r.status, ends_with(c.out, "\n\n") ? 0 : 1);
        EXPECT_EQ(r.out, "Updating required dependencies...\nInstalling pkg 1.0\n" + c.out);
        EXPECT_EQ(r.out.find("tavel-"), std::string::npos);
    }
}

// tklib's Tk packages need the same with a display and without one: with no
// display, tavel learns what they load under a virtual X server of its own,
// and packs what a build under a display packs.  Where it cannot (no
// display, no Xvfb), the update and the build fail, naming each package and
// why, rather than pack an exe that fails at start.
TEST_F(BuiltinSearchTest, TkPackagesNeedTheSameWithAndWithoutADisplay) {
    project({"widget::scrolledwindow 1.2", "ctext 3.3"});
    const std::string cannot =
        "what these packages need cannot be learned: each loads Tk, and Tk cannot start here, as there is no display "
        "and no Xvfb to start a virtual one (install Debian's xvfb package):\n";
    const std::string why = "no display name and no $DISPLAY environment variable";
    RunResult r = tavel({"deps", "update"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Updating required dependencies...\nInstalling widget::scrolledwindow 1.2\n"
              "Cannot install package \"widget::scrolledwindow 1.2\": " +
                  cannot + "    widget::scrolledwindow 1.2: " + why + "\n");

    ASSERT_EQ(::symlink(xvfb().c_str(), (root() + "/bin/Xvfb").c_str()), 0);
    r = tavel({"deps", "update"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(tavel({"deps"}).out,
              "Dependency Status:\n  widget::scrolledwindow 1.2   (OK)\n"
              "  ctext 3.3                    (OK)\n\n");
    r = tavel({"build", "app"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string headless = packed();
    EXPECT_NE(headless.find("Package: snit "), std::string::npos) << headless;
    // The exe loads them with no Tcl or Tk library of the machine to fall back on.
    std::string exe = root() + "/demo/bin/demo-1.0-" + platform::identify();
    if (std::optional<RunResult> hidden = run_without_tcl_library({"/usr/bin/xvfb-run", "-a", exe})) {
        EXPECT_EQ(hidden->out, "1.2.1 3.3\n") << hidden->err;
    }
    r = run({"/usr/bin/env", "PATH=" + root() + "/bin:/usr/bin:/bin", "xvfb-run", "-a", TAVEL_BINARY, "build", "app"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(packed(), headless);

    ::unlink((root() + "/bin/Xvfb").c_str());
    r = tavel({"build", "app"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error building app demo: " + cannot + "    widget::scrolledwindow 1.2: " + why +
                         "\n    ctext 3.3: " + why + "\nSee "),
              std::string::npos)
        << r.out;
}
