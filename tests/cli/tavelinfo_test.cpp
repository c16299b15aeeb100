// The generated project-information package: when it is written, and that it
// returns the metadata unchanged whatever characters the metadata holds.
#include "harness.hpp"

#include "support/files.hpp"
#include "support/os.hpp"

using TavelinfoTest = CliTest;

TEST_F(TavelinfoTest, OnlyProjectsWithAnApplicationGetIt) {
    write("project.tavel", "project lib 1.0 {A library}\nprovide lib\n");
    RunResult r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(file_exists("lib/tavelinfo"));

    // One that is there already is left as it is.
    write("lib/tavelinfo/tavelinfo.tcl", "# left from an earlier project\n");
    r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read("lib/tavelinfo/tavelinfo.tcl"), "# left from an earlier project\n");
    EXPECT_FALSE(file_exists("lib/tavelinfo/pkgIndex.tcl"));
}

TEST_F(TavelinfoTest, ValuesSpecialToTclComeBackUnchanged) {
    // The description holds an unbalanced brace, a variable, a command and a
    // backslash; the home page a semicolon and a bracket.
    write("project.tavel",
          "project odd 1.0 \"Odd \\{ \\$x \\[exit 3\\] \\\\ end\"\n"
          "homepage {http://example.com/a;b[c]}\n"
          "app odd -gui\n"
          "dist src {\n    *.tcl\n    \"docs/a b\"\n}\n");
    RunResult r = tavel({"info"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("odd 1.0: Odd { $x [exit 3] \\ end\n", 0), 0u) << r.out;

    write("query.tcl", R"(lappend auto_path [file join [pwd] lib]
package require tavelinfo
puts [tavelinfo description]
puts [tavelinfo homepage]
puts [tavelinfo isgui odd]
puts [tavelinfo isgui other]
puts [list $::tavelinfo::meta(distpat-src)]
)");
    RunResult q = run({test_tclsh(), "query.tcl"});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.out,
              "Odd { $x [exit 3] \\ end\nhttp://example.com/a;b[c]\n1\n0\n"
              "{\n    *.tcl\n    \"docs/a b\"\n}\n");
}

TEST_F(TavelinfoTest, ADescriptionChangeRewritesAllThreeFiles) {
    write("project.tavel", "project demo 1.0 First\napp demo\n");
    ASSERT_EQ(tavel({"info"}).status, 0);
    const StringList files{"lib/tavelinfo/pkgIndex.tcl", "lib/tavelinfo/pkgModules.tcl", "lib/tavelinfo/tavelinfo.tcl"};
    for (const auto& f : files) EXPECT_NE(read(f).find("#    demo: First\n"), std::string::npos) << f;
    write("project.tavel", "project demo 1.0 Second\napp demo\n");
    ASSERT_EQ(tavel({"info"}).status, 0);
    for (const auto& f : files) EXPECT_NE(read(f).find("#    demo: Second\n"), std::string::npos) << f;
}
