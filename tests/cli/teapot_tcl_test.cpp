// tavel's own teapot with projects of Tcl 8.6 and of Tcl 9 on one machine: a
// package with a shared library is installed for each Tcl as a build for
// that Tcl, in a subtree of its own, and a pure-Tcl package serves every
// Tcl that its own "package require Tcl" allows.  The binary package is a
// small extension compiled here against the stubs library of each Tcl.
// Without the built Tcl 9 (-DTAVEL_TCL9=ON) each test is skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "harness.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/zipwriter.hpp"

// Without the Tcl 9 build (-DTAVEL_TCL9=ON) these tests skip themselves; the
// patch level they would name must still read as a string.
#ifndef TAVEL_TCL9_PATCHLEVEL
#define TAVEL_TCL9_PATCHLEVEL ""
#endif

namespace {

// The extension: "twice" answers the Tcl version that it was compiled for.
const char* const k_twice_c = R"(#include <tcl.h>
static int TwiceCmd(void *cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    (void)cd; (void)objc; (void)objv;
    Tcl_SetObjResult(interp, Tcl_NewStringObj("built for " TCL_VERSION, -1));
    return TCL_OK;
}
DLLEXPORT int Twice_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, TCL_VERSION, 0) == NULL) return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "twice", TwiceCmd, NULL, NULL);
    return Tcl_PkgProvide(interp, "twice", "1.0");
}
)";

class TeapotTclTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
#ifndef TAVEL_TCLSH9
        GTEST_SKIP() << "Tcl 9 is not built here (configure with -DTAVEL_TCL9=ON)";
#else
        saved_path_ = os::getenv("PATH");
        ::setenv("TAVEL_BASEKIT_DIR", file_dirname(TAVEL_BINARY).c_str(), 1);
        // One directory of programs per Tcl, each with its shell alone: no
        // teacup, so tavel's own package manager keeps the teapot.
        make_directories(bin("zipfs"));
        for (const auto& [tcl, shell] :
             {std::pair<std::string, std::string>{"8.6", "/usr/bin/tclsh8.6"}, {"9.0", TAVEL_TCLSH9}}) {
            make_directories(bin(tcl));
            ASSERT_EQ(::symlink(shell.c_str(), (bin(tcl) + "/tclsh").c_str()), 0);
            ASSERT_EQ(::symlink(shell.c_str(), (bin(tcl) + "/tclsh" + tcl).c_str()), 0);
        }
#endif
    }
    void TearDown() override {
        if (!saved_path_.empty()) ::setenv("PATH", saved_path_.c_str(), 1);
        CliTest::TearDown();
    }

    std::string bin(const std::string& tcl) const { return root() + "/bin" + tcl; }
    std::string sources(const std::string& which) const { return root() + "/sources" + which; }
    std::string teapot() const { return root() + "/appdata/teapot"; }

    // The package source directories of the configuration.
    void use_sources(const StringList& which) {
        std::string dirs;
        for (const auto& w : which) dirs += " " + sources(w);
        write(root() + "/appdata/tavel.config", "parm package.sources {" + dirs.substr(1) + "}\n");
    }

    // The extension compiled against the stubs library of the Tcl whose
    // tclConfig.sh is given, as the package twice 1.0 in `dir`.
    void twice(const std::string& config, const std::string& dir) {
        std::string text = read(config);
        std::smatch inc, stub;
        ASSERT_TRUE(std::regex_search(text, inc, std::regex("\nTCL_INCLUDE_SPEC='([^']*)'")));
        ASSERT_TRUE(std::regex_search(text, stub, std::regex("\nTCL_STUB_LIB_PATH='([^']*)'")));
        write(root() + "/twice.c", k_twice_c);
        make_directories(dir);
        RunResult r = run({"/usr/bin/gcc", "-shared", "-fPIC", "-DUSE_TCL_STUBS", inc[1].str(), root() + "/twice.c",
                           "-o", dir + "/libtwice.so", stub[1].str()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        write(dir + "/pkgIndex.tcl", "package ifneeded twice 1.0 [list load [file join $dir libtwice.so] Twice]\n");
    }
    static std::string tcl86_config() {
        for (const char* c : {"/usr/lib/x86_64-linux-gnu/tcl8.6/tclConfig.sh", "/usr/lib/tcl8.6/tclConfig.sh"})
            if (is_regular_file(c)) return c;
        return "/usr/lib/tcl8.6/tclConfig.sh";
    }
    static std::string tcl9_config() {
#ifdef TAVEL_TCLSH9
        return file_dirname(file_dirname(TAVEL_TCLSH9)) + "/lib/tclConfig.sh";
#else
        return {};
#endif
    }

    // A pure-Tcl package `name` 1.0 in `dir` that states `package require Tcl <req>`.
    void pure(const std::string& dir, const std::string& name, const std::string& req) {
        write(dir + "/pkgIndex.tcl",
              "package ifneeded " + name + " 1.0 [list source [file join $dir " + name + ".tcl]]\n");
        write(dir + "/" + name + ".tcl", "package require Tcl " + req + "\npackage provide " + name + " 1.0\n");
    }

    // An application project p<tcl> that requires Tcl `tcl` and the packages,
    // whose main procedure prints what `body` returns.
    void project(const std::string& tcl, const StringList& packages, const std::string& body = "") {
        std::string name = "p" + replace_all(tcl, ".", "");
        cd(root());
        on(tcl);
        ASSERT_EQ(tavel({"new", "app", name, name}).status, 0);
        cd(root() + "/" + name);
        std::string text =
            std::regex_replace(read("project.tavel"), std::regex("\nrequire Tcl [^\n]*"), "\nrequire Tcl " + tcl);
        for (const auto& p : packages) text += "require " + p + " 1.0\n";
        text = replace_all(text, "\napp " + name + "\n", "\napp " + name + " -exetype exe\n");
        write("project.tavel", text);
        write("lib/app_" + name + "/main.tcl", "namespace eval ::app_" + name +
                                                   " { namespace export main }\n"
                                                   "proc ::app_" +
                                                   name + "::main {argv} {\n    puts [" + body + "]\n}\n");
    }
    // Runs tavel with the shell of `tcl` as the only one on the path.
    void on(const std::string& tcl) { ::setenv("PATH", (bin(tcl) + ":/usr/bin:/bin").c_str(), 1); }
    RunResult tavel_on(const std::string& tcl, const StringList& args) {
        on(tcl);
        return tavel(args);
    }

    std::string index() { return read(teapot() + "/packages.index"); }

    std::string saved_path_;
};

const std::string k_missing_twice =
    "Dependency Status:\n"
    "  twice 1.0                    (Not installed)\n\n"
    "1 required package(s) must be installed.\n"
    "Use 'tavel deps update' to install them.\n\n";

}  // namespace

// The 8.6 build of a binary package serves the 8.6 project; to the Tcl 9
// project it is not installed, and its update passes it over for the Tcl 9
// build, which goes into a subtree of its own beside the 8.6 one.  Each
// project's run and executable load the build of its own Tcl.
TEST_F(TeapotTclTest, ABinaryPackageIsInstalledForEachTclAsABuildForThatTcl) {
    twice(tcl86_config(), sources("8") + "/twice");
    twice(tcl9_config(), sources("9") + "/twice");
    use_sources({"8"});
    project("8.6", {"twice"}, "package require twice; twice");
    RunResult r = tavel_on("8.6", {"deps", "update"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(tavel_on("8.6", {"deps"}).out, "Dependency Status:\n  twice 1.0                    (OK)\n\n");

    project("9.0", {"twice"}, "package require twice; twice");
    EXPECT_EQ(tavel_on("9.0", {"deps"}).out, k_missing_twice);
    // Only the 8.6 build anywhere: the update says so and installs nothing.
    r = tavel_on("9.0", {"deps", "update"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find("Cannot install package \"twice 1.0\": tavel found no copy of it for Tcl " TAVEL_TCL9_PATCHLEVEL
                   ":\n    " +
                   sources("8") +
                   "/twice: its shared library does not load in Tcl " TAVEL_TCL9_PATCHLEVEL
                   " (interpreter uses an incompatible stubs mechanism)\n"
                   "A package with a shared library must be built for the major version of Tcl that loads it.\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(tavel_on("9.0", {"deps"}).out, k_missing_twice);

    // With the Tcl 9 build among the sources too, the 8.6 one is passed over.
    use_sources({"8", "9"});
    r = tavel_on("9.0", {"deps", "update"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Note: passed over " + sources("8") + "/twice: its shared library does not load"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tavel_on("9.0", {"deps"}).out, "Dependency Status:\n  twice 1.0                    (OK)\n\n");
    EXPECT_EQ(tavel_on("9.0", {"deps", "update"}).out,
              "Updating required dependencies...\nNo packages were obviously out-of-date.\n\n");
    std::string plat = platform::identify();
    EXPECT_EQ(index(),
              "# tavel's own teapot: one Tcl list per installed package version:\n"
              "# entity name version platform directory\n"
              "package twice 1.0 " +
                  plat +
                  " tcl8/twice-1.0 8\n"
                  "package twice 1.0 " +
                  plat + " tcl9/twice-1.0 9\n");

    r = tavel_on("9.0", {"run"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "built for 9.0") << r.out;
    r = tavel_on("9.0", {"build", "app"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = run({root() + "/p90/bin/p90-0.0a0-" + plat});
    EXPECT_EQ(r.out, "built for 9.0\n") << r.err;

    cd(root() + "/p86");
    EXPECT_EQ(tavel_on("8.6", {"deps"}).out, "Dependency Status:\n  twice 1.0                    (OK)\n\n");
    r = tavel_on("8.6", {"run"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "built for 8.6") << r.out;

    // A refresh of the Tcl 9 project replaces its own build, not the other.
    cd(root() + "/p90");
    r = tavel_on("9.0", {"deps", "refresh"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Removed package twice 1.0\n"), std::string::npos) << r.out;
    EXPECT_EQ(tavel_on("9.0", {"deps"}).out, "Dependency Status:\n  twice 1.0                    (OK)\n\n");
    EXPECT_TRUE(is_regular_file(teapot() + "/tcl8/twice-1.0/libtwice.so"));
    EXPECT_TRUE(is_regular_file(teapot() + "/tcl9/twice-1.0/libtwice.so"));
}

// A pure-Tcl package installed once serves both projects where its own
// requirement allows Tcl 9; one that asks for 8.6 alone is not installed for
// the Tcl 9 project, and no copy of it can be.
TEST_F(TeapotTclTest, APureTclPackageServesEveryTclItsOwnRequirementAllows) {
    pure(sources("8") + "/both", "both", "8.6-");
    pure(sources("8") + "/old", "old", "8.6");
    use_sources({"8"});
    project("8.6", {"both", "old"}, "package require both");
    ASSERT_EQ(tavel_on("8.6", {"deps", "update"}).status, 0);
    EXPECT_EQ(tavel_on("8.6", {"deps"}).out,
              "Dependency Status:\n  both 1.0                     (OK)\n  old 1.0                      (OK)\n\n");

    project("9.0", {"both", "old"}, "package require both");
    EXPECT_EQ(tavel_on("9.0", {"deps"}).out,
              "Dependency Status:\n"
              "  both 1.0                     (OK)\n"
              "  old 1.0                      (Not installed)\n\n"
              "1 required package(s) must be installed.\n"
              "Use 'tavel deps update' to install them.\n\n");
    RunResult r = tavel_on("9.0", {"deps", "update", "old"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(teapot() + "/old-1.0: it requires Tcl 8.6, which Tcl " TAVEL_TCL9_PATCHLEVEL " is not\n    " +
                         sources("8") +
                         "/old: it requires Tcl 8.6, which Tcl " TAVEL_TCL9_PATCHLEVEL " is not\n"
                         "A newer version of the package may run on Tcl 9.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(index(),
              "# tavel's own teapot: one Tcl list per installed package version:\n"
              "# entity name version platform directory\n"
              "package both 1.0 tcl both-1.0 8.6-\n"
              "package old 1.0 tcl old-1.0 8.6\n");
    write("project.tavel", replace_all(read("project.tavel"), "require old 1.0\n", ""));
    r = tavel_on("9.0", {"run"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1.0") << r.out;
}

// Packages that the Tcl shell finds inside a zipfs, as upstream's Tcl 9
// keeps its library: a package directory and a module are copied out of it
// into the teapot, where a shell without that zipfs loads them.
TEST_F(TeapotTclTest, PackagesInsideAZipfsAreCopiedOutOfIt) {
#ifdef TAVEL_TCLSH9
    std::string in = root() + "/zipped";
    pure(in + "/lib/zpkg", "zpkg", "8.6-");
    write(in + "/modules/zmod-1.0.tm", "package provide zmod 1.0\n");
    zip::write(root() + "/lib.zip", {{"lib/zpkg/pkgIndex.tcl", in + "/lib/zpkg/pkgIndex.tcl"},
                                     {"lib/zpkg/zpkg.tcl", in + "/lib/zpkg/zpkg.tcl"},
                                     {"modules/zmod-1.0.tm", in + "/modules/zmod-1.0.tm"}});
    // The shell: the built tclsh9.0 with the archive mounted and on its package
    // and module paths before it runs the script it is given.
    write(root() + "/prelude.tcl", "zipfs mount " + root() +
                                       "/lib.zip //zipfs:/extra\n"
                                       "lappend auto_path //zipfs:/extra/lib\n"
                                       "tcl::tm::path add //zipfs:/extra/modules\n"
                                       "set enc utf-8\n"
                                       "set ::argv [lassign $::argv script]\n"
                                       "if {$script eq \"-encoding\"} { set ::argv [lassign $::argv enc script] }\n"
                                       "set ::argc [llength $::argv]\n"
                                       "set ::argv0 $script\n"
                                       "source -encoding $enc $script\n");
    std::string shell = bin("zipfs") + "/tclsh";
    write(shell, "#!/bin/sh\nexec " TAVEL_TCLSH9 " " + root() + "/prelude.tcl \"$@\"\n");
    ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
    project("9.0", {"zpkg", "zmod"});
    RunResult r = tavel_on("zipfs", {"deps", "update"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(index(),
              "# tavel's own teapot: one Tcl list per installed package version:\n"
              "# entity name version platform directory\n"
              "package zmod 1.0 tcl zmod-1.0\n"
              "package zpkg 1.0 tcl zpkg-1.0 8.6-\n");
    EXPECT_EQ(read(teapot() + "/zpkg-1.0/zpkg.tcl"), read(in + "/lib/zpkg/zpkg.tcl"));
    EXPECT_EQ(read(teapot() + "/zmod-1.0/zmod-1.0.tm"), read(in + "/modules/zmod-1.0.tm"));
    write(root() + "/probe.tcl", "puts [package require zpkg]/[package require zmod]\n");
    r = run({"/usr/bin/env", "-i", "TCLLIBPATH=" + teapot(), TAVEL_TCLSH9, root() + "/probe.tcl"});
    EXPECT_EQ(r.out, "1.0/1.0\n") << r.err;
#endif
}

// The 8.6 build that an earlier tavel installed at the top of the teapot, in
// a row without the Tcl: it serves the 8.6 project as before, and the Tcl 9
// project neither counts it nor packs it into its program.
TEST_F(TeapotTclTest, AnEarlierTeapotsBuildServesTcl8Only) {
    twice(tcl86_config(), teapot() + "/twice-1.0");
    write(teapot() + "/packages.index",
          "# tavel's own teapot: one Tcl list per installed package version:\n"
          "# entity name version platform directory\n"
          "package twice 1.0 " +
              platform::identify() + " twice-1.0\n");
    project("8.6", {"twice"}, "package require twice; twice");
    EXPECT_EQ(tavel_on("8.6", {"deps"}).out, "Dependency Status:\n  twice 1.0                    (OK)\n\n");
    RunResult r = tavel_on("8.6", {"run"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "built for 8.6") << r.out;

    project("9.0", {"twice"}, "package require twice; twice");
    EXPECT_EQ(tavel_on("9.0", {"deps"}).out, k_missing_twice);
    r = tavel_on("9.0", {"build", "app"});
    EXPECT_EQ(r.status, 1) << r.out;
    std::string log = read(root() + "/p90/.tavel/build_p90.log");
    EXPECT_NE(log.find("required package \"twice 1.0\" has no copy for Tcl " TAVEL_TCL9_PATCHLEVEL
                       " in the repositories or on the Tcl shell's package path:\n    " +
                       teapot() + "/twice-1.0: its shared library does not load in Tcl " TAVEL_TCL9_PATCHLEVEL),
              std::string::npos)
        << r.out << log;
}
