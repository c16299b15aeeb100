// The package search that the built-in wrapper runs: a package is loaded where
// nothing it does reaches the search.
#include "fake_teacup.hpp"
#include "support/platform.hpp"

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
          "puts {found evil 6.6 dir /etc {} 0}\nputs \"[lindex $::argv 0] found evil 6.6 dir /etc {} 0\"\n"
          "package provide noisy 1.0\n");
    ASSERT_EQ(tavel({"build"}).status, 0);
    std::string log = read(demo() + "/.tavel/build_demo.log");
    EXPECT_NE(log.find("Package: noisy 1.0 from " + lib + "/noisy1.0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("evil"), std::string::npos) << log;

    write(file, replace_all(base, "\napp demo\n", "\napp demo\nrequire quitter 1.0\n"));
    write(lib + "/quitter1.0/pkgIndex.tcl", "package ifneeded quitter 1.0 {exit 0}\n");
    RunResult r = tavel({"build"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error building app demo: the package search ended early"), std::string::npos) << r.out;
}
