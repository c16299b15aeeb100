// The package search on each Tcl shell that tavel may be given: the
// machine's Tcl 8.6 and, where it is built, Tcl 9.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "app/packages/pkgsearch.hpp"
#include "common/scoped_env.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "test_support.hpp"

namespace {

StringList Shells() {
    StringList shells{os::pathfind("tclsh")};
#ifdef TAVEL_TCLSH9
    shells.push_back(TAVEL_TCLSH9);
#endif
    return shells;
}

}  // namespace

// A package of the directories given first, one of the shell's own tcllib
// with what it loads, and one found nowhere; the module paths of this
// process do not reach the search.
TEST(PackageSearch, FindsWhatEachShellLoads) {
    ScopedTempDir tmp;
    writefile(tmp / "first/mine/pkgIndex.tcl", "package ifneeded mine 1.0 [list source [file join $dir mine.tcl]]\n");
    writefile(tmp / "first/mine/mine.tcl", "package require struct::list\npackage provide mine 1.0\n");
    writefile(tmp / "tm/hidden-1.0.tm", "package provide hidden 1.0\n");
    ScopedEnv tm86("TCL8_6_TM_PATH", (tmp / "tm").c_str());
    ScopedEnv tm90("TCL9_0_TM_PATH", (tmp / "tm").c_str());
    for (const auto& shell : Shells()) {
        SCOPED_TRACE(shell);
        std::vector<pkgsearch::Lookup> found = pkgsearch::find(shell, {tmp / "first"}, {"mine 1.0", "hidden 1.0"});
        ASSERT_EQ(found.size(), 2u);
        ASSERT_GE(found[0].packages.size(), 2u);
        EXPECT_EQ(found[0].packages[0].name, "mine");
        EXPECT_EQ(found[0].packages[0].path, tmp / "first/mine");
        bool list = false;
        for (const auto& p : found[0].packages) list = list || p.name == "struct::list";
        EXPECT_TRUE(list);
        EXPECT_TRUE(found[0].notes.empty()) << found[0].notes.front();
        EXPECT_TRUE(found[1].missing);
    }
}

// The index check reads each index in a safe interpreter: it sees its own
// files, not others, and an exit of the index is its own failure.  An index
// that loops ends at the limit, named.
TEST(PackageSearch, DeclaresReadsIndexesSafelyUnderTheLimit) {
    ScopedTempDir tmp;
    writefile(tmp / "a/pkgIndex.tcl", "if {[file exists [file join $dir lib.so]]} { package ifneeded a 1.0 {} }\n");
    writefile(tmp / "a/lib.so", "");
    writefile(tmp / "b/pkgIndex.tcl", "if {[file exists /etc/passwd]} { package ifneeded b 1.0 {} }\n");
    writefile(tmp / "c/pkgIndex.tcl", "package ifneeded c 1.0 {}\nexit 3\n");
    writefile(tmp / "d/pkgIndex.tcl", "open /etc/passwd\n");
    writefile(tmp / "loop/pkgIndex.tcl", "while 1 {}\n");
    for (const auto& shell : Shells()) {
        SCOPED_TRACE(shell);
        StringList why;
        std::vector<bool> ok = pkgsearch::declares(
            shell, {{tmp / "a", "a", "1.0"}, {tmp / "b", "b", "1.0"}, {tmp / "c", "c", "1.0"}, {tmp / "d", "d", "1.0"}},
            &why);
        EXPECT_EQ(ok, (std::vector<bool>{true, false, false, false}));
        ASSERT_EQ(why.size(), 4u);
        EXPECT_EQ(why[0], "");
        EXPECT_EQ(why[1], "its pkgIndex.tcl does not declare that version");
        EXPECT_EQ(why[2], "its pkgIndex.tcl calls exit");
        EXPECT_EQ(why[3], "its pkgIndex.tcl failed: invalid command name \"open\"");

        ScopedEnv limit(pkgsearch::k_timeout_variable, "0.3");
        Error e = ErrorOf([&] {
            pkgsearch::declares(shell, {{tmp / "a", "a", "1.0"}, {tmp / "loop", "loop", "1.0"}});
        });
        EXPECT_TRUE(e.is(pkgsearch::k_failed));
        EXPECT_EQ(e.message(), "reading the pkgIndex.tcl of loop 1.0 in " + (tmp / "loop") +
                                   " did not end within 0.3 seconds, the time limit of a package check "
                                   "(TAVEL_PACKAGE_TIMEOUT)");
    }
}
