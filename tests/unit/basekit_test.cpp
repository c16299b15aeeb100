// The basekit module: local file names, the merged table and fetching.
#include "app/building/basekit.hpp"

#include <algorithm>

#include "fake_teacup.hpp"

using BasekitModuleTest = TeacupTest;

TEST(BasekitNames, LocalFileNames) {
    basekit::Record record;
    ASSERT_TRUE(basekit::parse_appname("application-base-tk-thread-8.6.2.1.298536-win32-ix86.exe", record));
    // The whole record is compared, so a missing or extra field fails too. The ".exe" stays in
    // appname but is cut from platform, and "-thread" stays in name as well as setting threaded.
    EXPECT_EQ(record, (basekit::Record{{"name", "base-tk-thread"},
                                       {"version", "8.6.2.1.298536"},
                                       {"platform", "win32-ix86"},
                                       {"tcltk", "tk"},
                                       {"threaded", "yes"},
                                       {"appname", "application-base-tk-thread-8.6.2.1.298536-win32-ix86.exe"},
                                       {"source", "local"}}));
    // The same record is parsed into again, so the "tk" and "yes" left by the first call must be
    // overwritten.
    ASSERT_TRUE(basekit::parse_appname("application-base-tcl-8.6.1-linux-glibc2.3-x86_64", record));
    EXPECT_EQ(dictable::value(record, "threaded"), "no");
    EXPECT_EQ(dictable::value(record, "tcltk"), "tcl");
    // Each name breaks one rule: "tclx" is neither tcl nor tk, "8.6a" is not a dotted number, the
    // third has no platform, and the fourth lacks "base-".
    for (const char* bad : {"application-base-tclx-8.6.1-linux", "application-base-tcl-8.6a-linux",
                            "application-base-tcl-8.6.1", "application-tclkit-8.6.1-linux"})
        EXPECT_FALSE(basekit::parse_appname(bad, record)) << bad;
}

TEST_F(BasekitModuleTest, TableSourcesAndFetching) {
    writefile(dir_ / "appdata/basekits/application-base-tcl-8.6.1-win32-ix86", "local\n");
    // 8.6.1 is also in the local directory, to test the merge; 8.5.9 is there to be filtered out.
    for (const char* version : {"8.6.1", "8.6.3", "8.5.9"})
        writefile(dir_ / (std::string("fake/remote/application/base-tcl/") + version + "/win32-ix86"), "web\n");
    auto appnames = [](const basekit::Table& table) {
        StringList names;
        for (const auto& row : table)
            names.push_back(dictable::value(row, "appname") + " " + dictable::value(row, "source"));
        return names;
    };
    // The local 8.6.1 hides the repository's. Only major and minor version select rows: asking for
    // 8.6.13 still lists 8.6.1 and 8.6.3, but not 8.5.9.
    EXPECT_EQ(appnames(basekit::table("8.6.13")),
              (StringList{"application-base-tcl-8.6.1-win32-ix86 local", "application-base-tcl-8.6.3-win32-ix86 web"}));
    // With the web as the only source nothing is hidden, so 8.6.1 appears as web although a local
    // file exists.
    EXPECT_EQ(appnames(basekit::table("8.6", {"-source", "web"})),
              (StringList{"application-base-tcl-8.6.1-win32-ix86 web", "application-base-tcl-8.6.3-win32-ix86 web"}));
    // An unknown source value gives an empty table, whereas an unknown option raises an error
    // (below).
    EXPECT_EQ(basekit::table("8.6", {"-source", "cloud"}), basekit::Table{});
    // A Windows basekit kept with its ".exe" is the one the repository lists
    // without it: listed once, as local.
    writefile(dir_ / "appdata/basekits/application-base-tcl-8.6.3-win32-ix86.exe", "local\n");
    StringList listed = appnames(basekit::table("8.6.13"));
    std::sort(listed.begin(), listed.end());  // the directory's own order
    EXPECT_EQ(listed, (StringList{"application-base-tcl-8.6.1-win32-ix86 local",
                                  "application-base-tcl-8.6.3-win32-ix86.exe local"}));
    ::unlink((dir_ / "appdata/basekits/application-base-tcl-8.6.3-win32-ix86.exe").c_str());
    Error e = ErrorOf([] { basekit::table("8.6", {"-sort", "x"}); });
    EXPECT_TRUE(e.is(tier::k_invalid));
    EXPECT_EQ(e.message(), "Unknown option: \"-sort\"");

    basekit::Table web = basekit::table("8.6", {"-source", "web"});
    std::string path;
    // By the order checked above, web[1] is 8.6.3, whose local ".exe" was removed, so it has to be
    // fetched.
    EXPECT_EQ(Captured([&] { path = basekit::get(web[1]); }),
              "Retrieving basekit base-tcl 8.6.3 win32-ix86 from teapot\n");
    EXPECT_EQ(path, dir_ / "appdata/basekits/application-base-tcl-8.6.3-win32-ix86");
    EXPECT_EQ(readfile(path), "web\n");

    // A local record is not fetched; its file must be there.
    basekit::Table local = basekit::table("8.6", {"-source", "local"});
    // These are the 8.6.1 written at the start and the 8.6.3 just fetched, which now counts as
    // local. The count is asserted because local[0] is indexed next.
    ASSERT_EQ(local.size(), 2u);
    ::unlink((dir_ / ("appdata/basekits/" + dictable::value(local[0], "appname"))).c_str());
    // The repository holds both versions, so falling back to it would succeed and raise nothing.
    EXPECT_EQ(ErrorOf([&] { basekit::get(local[0]); }).message(), "Basekit is not available.");

    os::setenv("FAKE_TEACUP_FAIL", "get exit");
    Error failed = ErrorOf([&] { Captured([&] { basekit::get(web[0]); }); });
    EXPECT_TRUE(failed.is(tier::k_fatal));
    // What the failed program printed is kept after "=> ", followed by the note on its exit.
    EXPECT_EQ(failed.message(), "Could not retrieve basekit:\n=> partial output\nchild process exited abnormally");
}
