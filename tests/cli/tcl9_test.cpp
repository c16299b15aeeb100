// Tcl 9 in the build tree (scripts/tcl9, with -DTAVEL_TCL9=ON): the built
// tclsh9.0 and wish9.0, and what tavel builds and wraps for Tcl 9 projects.
// Without the switch each test is skipped, saying why.
#include "harness.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "common/build_tree.hpp"
#include "support/platform.hpp"
#include "support/tcl_glob.hpp"

namespace {

class Tcl9Test : public CliTest {
protected:
    void SetUp() override {
#ifndef TAVEL_TCLSH9
        GTEST_SKIP() << "Tcl 9 is not built here (configure with -DTAVEL_TCL9=ON)";
#endif
        CliTest::SetUp();
        ::setenv("TAVEL_BASEKIT_DIR", BuildDir().c_str(), 1);
        path_ = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
    }

    // Makes the built tclsh9.0 the "tclsh" that tavel finds, ahead of the
    // machine's tclsh8.6.
    void tcl9_first() {
#ifdef TAVEL_TCLSH9
        make_directories(root() + "/tcl9bin");
        ASSERT_EQ(::symlink(TAVEL_TCLSH9, (root() + "/tcl9bin/tclsh").c_str()), 0);
        ::setenv("PATH", (root() + "/tcl9bin:" + path_).c_str(), 1);
#endif
    }

    // A new application project "demo", built as an executable (a GUI one
    // with `gui`), that requires Tcl `tcl` and whose main procedure is `body`.
    void make_demo(const std::string& tcl, const std::string& body, bool gui = false) {
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(root() + "/demo");
        std::string text = read("project.tavel");
        text = std::regex_replace(text, std::regex("\nrequire Tcl [^\n]*"), "\nrequire Tcl " + tcl);
        text = replace_all(text, "\napp demo\n", std::string("\napp demo -exetype exe") + (gui ? " -gui" : "") + "\n");
        write("project.tavel", text);
        write("lib/app_demo/main.tcl",
              "namespace eval ::app_demo { namespace export main }\n"
              "proc ::app_demo::main {argv} {\n" +
                  body + "\n}\n");
    }

    std::string exe() const { return root() + "/demo/bin/demo-0.0a0-" + platform::identify(); }
    static std::string basekit(const std::string& kind, const std::string& version) {
        return BuildDir() + "/application-base-" + kind + "-thread-" + version + "-" + platform::identify();
    }

    std::string path_;
};

#ifdef TAVEL_TCLSH9
// The built shells are a Tcl 9 of their own: with an empty environment they
// find their library, tcllib 2.0 and Tk in their prefix, and no package
// directory outside it.
TEST_F(Tcl9Test, BuiltShellsUseOnlyTheirOwnPrefix) {
    std::string prefix = file_dirname(file_dirname(TAVEL_TCLSH9));
    write("probe.tcl",
          "puts [info patchlevel]\n"
          "puts [package require json]/[package require snit]/[package present Tcl]\n"
          "foreach dir [concat $auto_path [tcl::tm::path list]] {\n"
          "    if {[string first " +
              prefix +
              "/ $dir/] != 0} { puts \"outside: $dir\" }\n"
              "}\n"
              "puts [package ifneeded json [package require json]]\n"
              "if {[info exists tk_version]} { puts tk$tk_version; exit }\n");
    RunResult r = run({"env", "-i", TAVEL_TCLSH9, "probe.tcl"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), TAVEL_TCL9_PATCHLEVEL);
    EXPECT_EQ(r.out.find("outside:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(prefix + "/lib/tcllib" TAVEL_TCLLIB9_VERSION "/json/"), std::string::npos) << r.out;

    r = run({"xvfb-run", "-a", TAVEL_WISH9, "probe.tcl"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("tk9.0\n"), std::string::npos) << r.out;
}

// The build takes tavel's own basekit whose Tcl satisfies the project's
// `require Tcl`, whichever Tcl the shell on the path is; the executable runs
// that Tcl with no Tcl library of the machine in sight.
TEST_F(Tcl9Test, BuildTakesTheBasekitOfTheRequiredTcl) {
    struct Case {
        const char* require;
        bool tcl9_shell;
        std::string patchlevel;
    };
    for (const Case& c : {Case{"9.0", false, TAVEL_TCL9_PATCHLEVEL}, Case{"8.6", true, TAVEL_TCL_PATCHLEVEL}}) {
        SCOPED_TRACE(c.require);
        ::setenv("PATH", path_.c_str(), 1);
        if (c.tcl9_shell) tcl9_first();
        make_demo(c.require, "puts [info patchlevel]/$argv");
        RunResult r = tavel({"build", "app"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Basekit: " + basekit("tcl", c.patchlevel) + "\n"), std::string::npos) << r.out;
        if (std::optional<RunResult> ran = run_without_tcl_library({exe(), "a b"})) {
            EXPECT_EQ(ran->status, 0) << ran->err;
            EXPECT_EQ(ran->out, c.patchlevel + "/{a b}\n");
        }
        cd(root());
        ASSERT_EQ(run({"rm", "-rf", root() + "/demo", root() + "/tcl9bin"}).status, 0);
    }
}

// A configured basekit whose Tcl does not satisfy `require Tcl` would make a
// program that stops at its start: the build refuses it, naming both
// versions, whether its name tells its Tcl or only its archive does.
TEST_F(Tcl9Test, ABasekitOfTheOtherTclIsRefused) {
    struct Case {
        const char* require;
        std::string kit;
        bool canonical_name;
        std::string has;
    };
    for (const Case& c : {Case{"9.0", basekit("tcl", TAVEL_TCL_PATCHLEVEL), false, TAVEL_TCL_PATCHLEVEL},
                          Case{"8.6", basekit("tcl", TAVEL_TCL9_PATCHLEVEL), true, TAVEL_TCL9_PATCHLEVEL}}) {
        SCOPED_TRACE(c.require);
        make_demo(c.require, "puts hello");
        std::string kit = c.canonical_name ? root() + "/" + file_tail(c.kit) : root() + "/mykit";
        ASSERT_EQ(run({"cp", c.kit, kit}).status, 0);
        ASSERT_EQ(tavel({"config", "set", "helper.basekit.tcl", kit}).status, 0);
        RunResult r = tavel({"build", "app"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find("Error building app demo: the basekit " + kit + " is for Tcl " + c.has +
                             ", but the project requires Tcl " + c.require + ".\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(is_regular_file(exe()));
        cd(root());
        ASSERT_EQ(run({"rm", "-rf", root() + "/demo", kit}).status, 0);
    }
}

// A GUI executable for a Tcl 9 project runs on the Tk 9 basekit.
TEST_F(Tcl9Test, Tk9GuiExecutableStartsUnderXvfb) {
    tcl9_first();
    make_demo("9.0", "puts \"[package require Tk] [info patchlevel] [winfo exists .]\"; exit", true);
    RunResult r = tavel({"build", "app"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Basekit: " + basekit("tk", TAVEL_TCL9_PATCHLEVEL) + "\n"), std::string::npos) << r.out;
    r = run({"xvfb-run", "-a", exe()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, TAVEL_TK9_PATCHLEVEL " " TAVEL_TCL9_PATCHLEVEL " 1\n");
}

// A kit of a Tcl 9 project starts from sh with tclsh9.0 where there is one,
// and with tclsh where that is all there is; Tcl 9 serves its archive where
// it lies, with zipfs: nothing is unpacked, and no cache is made.
TEST_F(Tcl9Test, KitRunsFromItsArchiveOnTcl9) {
    tcl9_first();
    make_demo("9.0", "puts \"[info patchlevel] [string match //zipfs:/* [info script]] $argv\"");
    std::string project = read("project.tavel");
    write("project.tavel", replace_all(project, "app demo -exetype exe\n", "app demo\n"));
    RunResult r = tavel({"build", "app"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string kit = root() + "/demo/bin/demo-0.0a0.kit";
    EXPECT_EQ(read(kit).substr(0, 10), "#!/bin/sh\n");

    // Shells on the search path: tclsh9.0 alone, or a tclsh (here Tcl 9's)
    // alone; sh and command come from the system.
    make_directories(root() + "/only9");
    ASSERT_EQ(::symlink(TAVEL_TCLSH9, (root() + "/only9/tclsh9.0").c_str()), 0);
    const std::string cache = root() + "/cache";
    for (const std::string& dir : {root() + "/only9", root() + "/tcl9bin"}) {
        SCOPED_TRACE(dir);
        RunResult ran = run({"env", "-i", "PATH=" + dir + ":/usr/bin:/bin", "XDG_CACHE_HOME=" + cache,
                             "HOME=" + root() + "/home", kit, "a b"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, TAVEL_TCL9_PATCHLEVEL " 1 {a b}\n");
    }
    EXPECT_FALSE(is_directory(cache));
    EXPECT_FALSE(is_directory(root() + "/home/.cache"));
}

// zipfs mounts archives whose entries share bytes; the kit checks its archive
// first and refuses one as the unpacker does, leaving no cache.
TEST_F(Tcl9Test, KitWithOverlappingEntriesIsRefusedOnTcl9) {
    tcl9_first();
    make_demo("9.0", "puts ran");
    std::string project = read("project.tavel");
    write("project.tavel", replace_all(project, "app demo -exetype exe\n", "app demo\n"));
    ASSERT_EQ(tavel({"build", "app"}).status, 0);
    std::string kit = root() + "/over.kit";
    ASSERT_EQ(run({"/usr/bin/python3", source_path("tests/tools/kitzip.py"), root() + "/demo/bin/demo-0.0a0.kit", kit,
                   "overlap"})
                  .status,
              0);
    RunResult r = run({"env", "XDG_CACHE_HOME=" + root() + "/cache", TAVEL_TCLSH9, kit});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kit + ": the kit is damaged: entries \"main.tcl\" and \"filler.txt\" overlap\n");
    EXPECT_FALSE(is_directory(root() + "/cache"));
}

// Where Tcl 9 cannot serve the archive with zipfs (here: it has none), the
// kit is unpacked as on Tcl 8.6, and the files keep the modes they have in
// the tree: the modes in the kit header are octal on both.
TEST_F(Tcl9Test, KitUnpackedByTcl9KeepsTheModesOfItsFiles) {
    tcl9_first();
    make_demo("9.0", "puts [string match //zipfs:/* [info script]]");
    std::string project = read("project.tavel");
    write("project.tavel", replace_all(project, "app demo -exetype exe\n", "app demo\n"));
    write("lib/app_demo/helper.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod("lib/app_demo/helper.sh", 0750), 0);
    ASSERT_EQ(::chmod("lib/app_demo/main.tcl", 0640), 0);
    ASSERT_EQ(tavel({"build", "app"}).status, 0);
    write(root() + "/nozipfs.tcl",
          "rename ::tcl::zipfs::mount {}\nset argv0 [lindex $argv 0]\nset argv {}\n"
          "source [lindex $argv0 0]\n");
    ::setenv("XDG_CACHE_HOME", (root() + "/cache").c_str(), 1);
    RunResult r = run({TAVEL_TCLSH9, root() + "/nozipfs.tcl", root() + "/demo/bin/demo-0.0a0.kit"});
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    StringList apps = tcl::glob(root() + "/cache/tavel/kits", {"demo-*/app"});
    ASSERT_EQ(apps.size(), 1u);
    struct Case {
        const char* file;
        unsigned mode;
    };
    for (const Case& c : {Case{"lib/app_demo/helper.sh", 0750}, Case{"lib/app_demo/main.tcl", 0640}}) {
        struct stat st {};
        ASSERT_EQ(::stat((apps[0] + "/" + c.file).c_str(), &st), 0) << c.file;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.file;
    }
}
#endif

}  // namespace
