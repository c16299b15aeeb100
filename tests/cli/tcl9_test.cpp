// Tcl 9 in the build tree (scripts/tcl9, with -DTAVEL_TCL9=ON): the built
// tclsh9.0 and wish9.0, and what tavel builds and wraps for Tcl 9 projects.
// Without the switch each test is skipped, saying why.
#include "harness.hpp"

namespace {

class Tcl9Test : public CliTest {
protected:
    void SetUp() override {
#ifndef TAVEL_TCLSH9
        GTEST_SKIP() << "Tcl 9 is not built here (configure with -DTAVEL_TCL9=ON)";
#endif
        CliTest::SetUp();
    }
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
          "    if {[string first " + prefix + "/ $dir/] != 0} { puts \"outside: $dir\" }\n"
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
#endif

}  // namespace
