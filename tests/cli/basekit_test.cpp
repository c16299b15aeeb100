// The basekit tool: the merged table of local and web basekits, its order and
// layout, fetching and removing by patterns, and its messages.  The basekits
// are named for Tcl 8.6 (and 8.5 for another Tcl); on another shell, for its
// own Tcl (and 8.6).
#include <tuple>

#include "fake_teacup.hpp"

namespace {

// Gives the tests below one stock of four local files and six remote entries. Tests write versions
// as if the shell were Tcl 8.6; expect() and kit() pass them through for_the_shell(), but a direct
// call to tavel() does not, so there a version has to be translated by hand.
class BasekitTest : public TeacupCliTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because appdata() and remote() below come from it.
        TeacupCliTest::SetUp();
        // Local: one also at the teapot, one only here (with .exe), one of
        // another Tcl version and one with a name that is no basekit's.
        for (const char* name : {"application-base-tcl-thread-8.6.10-linux-glibc2.3-x86_64",
                                 "application-base-tk-thread-8.6.2.1.298536-win32-ix86.exe",
                                 "application-base-tcl-8.5.1-win32-ix86", "application-tclkit-8.6.x"})
            write(appdata("basekits/") + for_the_shell(name), "kit\n");
        // The order matters: GetFetchesEveryWebBasekitThatMatchesThePatterns expects retrievals in
        // this order, not in that of the table. Only the first element names its type; the other
        // braced lists are converted to that tuple.
        for (const auto& [name, version, platform] : {std::tuple{"base-tcl-thread", "8.6.10", "linux-glibc2.3-x86_64"},
                                                      {"base-tcl-thread", "8.6.9", "win32-ix86"},
                                                      {"base-tcl-thread", "8.6.10", "win32-ix86"},
                                                      {"base-tk-thread", "8.6.10", "macosx10.5-i386-x86_64"},
                                                      {"base-tcl", "8.6.9", "win32-ix86"},
                                                      {"base-tk", "8.5.18", "win32-ix86"}})
            remote("application", name, for_the_shell(version), platform);
    }
    // As the fixture's own, with the versions in the command and its output
    // those of the shell's Tcl.
    void expect(const StringList& args, int status, const std::string& out) {
        StringList shell_args;
        for (const auto& arg : args) shell_args.push_back(for_the_shell(arg));
        // The qualified name is needed: a plain expect() would call this method again without end.
        // The expected text is translated whole, so a path from kit() within it is translated
        // twice and must come through the second pass unchanged.
        TeacupCliTest::expect(shell_args, status, for_the_shell(out));
    }
    // Only the file name is translated, and a suffix such as .exe has to be part of `name`.
    std::string kit(const std::string& name) { return appdata("basekits/" + for_the_shell(name)); }
};

// One table line: platform `width` wide, version 14, name 15, tcltk 5, source 6.
std::string Line(const std::string& platform, const std::string& version, const std::string& name,
                 const std::string& tcltk, const std::string& source, size_t width = 22) {
    // The last column is padded too, so a row with "web" ends in three spaces before its newline.
    return pad(platform, width) + "  " + pad(version, 14) + "  " + pad(name, 15) + "  " + pad(tcltk, 5) + "  " +
           pad(source, 6) + "\n";
}

// The rule of dashes goes through Line() with the same width as the headings, so both follow the
// platform column when it changes.
std::string Header(size_t width = 22) {
    return Line("platform", "version", "name", "tcltk", "source", width) +
           Line(std::string(width, '-'), std::string(14, '-'), std::string(15, '-'), "-----", "------", width);
}

}  // namespace

// Ten basekits come to six rows: the Linux one held on both sides shows once, as local, the two
// for the other Tcl version are left out, and the non-canonical name gets only a warning. Rows go
// by platform, then version decreasing, then name; a platform or version equal to that of the row
// above is blanked.
TEST_F(BasekitTest, ListMergesLocalAndWebSortedWithRepeatsBlanked) {
    std::string expected =
        "Finding basekits at the public teapot...\n\n"
        "Warning: found basekit with non-canonical name in \n"
        "local cache:\n"
        "=> " +
        kit("application-tclkit-8.6.x") +
        "\n"
        "Platforms for which cross-platform builds can be done:\n\n" +
        Header() + Line("linux-glibc2.3-x86_64", "8.6.10", "base-tcl-thread", "tcl", "local") +
        // The version repeats across a change of platform: blanked all the same.
        Line("macosx10.5-i386-x86_64", "", "base-tk-thread", "tk", "web") +
        // 8.6.9 above 8.6.10: versions compare as text, decreasing.
        Line("win32-ix86", "8.6.9", "base-tcl", "tcl", "web") + Line("", "", "base-tcl-thread", "tcl", "web") +
        Line("", "8.6.2.1.298536", "base-tk-thread", "tk", "local") +
        Line("", "8.6.10", "base-tcl-thread", "tcl", "web") + "\n";
    // The bare command, "list" and "-source all" must print the same, which pins down the default
    // subcommand and the default source.
    expect({"basekit"}, 0, expected);
    expect({"basekit", "list"}, 0, expected);
    expect({"basekit", "list", "-source", "all"}, 0, expected);
}

TEST_F(BasekitTest, ListOfLocalBasekitsAsksNoTeapot) {
    // The platform column is as wide as its longest entry: 21 for linux-glibc2.3-x86_64 here,
    // against 22 when macosx10.5-i386-x86_64 is listed. The line about finding basekits at the
    // teapot is absent as well.
    expect({"basekit", "list", "-source", "local"}, 0,
           "Warning: found basekit with non-canonical name in \n"
           "local cache:\n"
           "=> " +
               kit("application-tclkit-8.6.x") +
               "\n"
               "Platforms for which cross-platform builds can be done:\n\n" +
               Header(21) + Line("linux-glibc2.3-x86_64", "8.6.10", "base-tcl-thread", "tcl", "local", 21) +
               Line("win32-ix86", "8.6.2.1.298536", "base-tk-thread", "tk", "local", 21) + "\n");
    EXPECT_EQ(log(), StringList{});
}

TEST_F(BasekitTest, ListErrors) {
    const std::string finding = "Finding basekits at the public teapot...\n\n";
    // The option is rejected only after the teapot line is out, while the unknown subcommand below
    // fails before it.
    expect({"basekit", "list", "-sort"}, 2, finding + "Unknown option: \"-sort\"\n");
    // An unknown source is no error: it selects nothing, and the table is left out together with
    // its header.
    expect({"basekit", "list", "-source", "nowhere"}, 0,
           finding + "Platforms for which cross-platform builds can be done:\n\n\n\n");
    expect({"basekit", "frob"}, 2, "Unknown subcommand: \"frob\"\n");
    ::setenv("FAKE_TEACUP_FAIL", "list exit", 1);
    RunResult r = tavel({"basekit", "list", "-source", "web"});
    // teacup's own words, shown as a failure that is not tavel's.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, finding + "teacup failed:\npartial output\nchild process exited abnormally\n");
}

TEST_F(BasekitTest, GetFetchesEveryWebBasekitThatMatchesThePatterns) {
    // base-tcl* takes in base-tcl and base-tcl-thread but not base-tk, and win32-* drops the Linux
    // entry, which leaves three of the six.
    expect({"basekit", "get", "base-tcl*", "*", "win32-*"}, 0,
           "Locating basekits:\n"
           "   Name:     base-tcl*\n"
           "   Version:  *\n"
           "   Platform: win32-*\n\n"
           "Retrieving basekit base-tcl-thread 8.6.9 win32-ix86 from teapot\n"
           "Retrieving basekit base-tcl-thread 8.6.10 win32-ix86 from teapot\n"
           "Retrieving basekit base-tcl 8.6.9 win32-ix86 from teapot\n\n");
    for (const auto& [name, version] :
         {std::pair{"base-tcl-thread", "8.6.9"}, {"base-tcl-thread", "8.6.10"}, {"base-tcl", "8.6.9"}}) {
        // A fetched basekit is stored as application-name-version-platform, here without .exe even
        // for win32.
        std::string file = kit(std::string("application-") + name + "-" + version + "-win32-ix86");
        EXPECT_EQ(read(file), for_the_shell(std::string(name) + " " + version + "\n")) << file;
    }
}

TEST_F(BasekitTest, GetFailures) {
    const std::string criteria = "   Name:     base-tk\n   Version:  8.5*\n   Platform: *\n\n";
    // The teapot does hold base-tk 8.5.18, but it is for the other Tcl version and so does not
    // count as a match.
    expect({"basekit", "get", "base-tk", "8.5*", "*"}, 1,
           "Locating basekits:\n" + criteria + "Tavel found no basekits that match the criteria.\n");
    ::setenv("FAKE_TEACUP_FAIL", "get stderr", 1);
    // Without a wildcard, base-tcl matches that name alone and not base-tcl-thread, so a single
    // retrieval is announced before the failure.
    expect({"basekit", "get", "base-tcl", "*", "*"}, 1,
           "Locating basekits:\n   Name:     base-tcl\n   Version:  *\n   Platform: *\n\n"
           "Retrieving basekit base-tcl 8.6.9 win32-ix86 from teapot\n"
           "Could not retrieve basekit:\n=> partial output\nteacup: injected failure\n");
    // The argument count is checked first: the usage appears with status 2 and no "Locating
    // basekits:" line.
    expect({"basekit", "get", "base-tcl", "*"}, 2, "Usage: tavel basekit get name version platform\n");
}

TEST_F(BasekitTest, RemoveDeletesTheMatchingLocalFilesOnly) {
    // The .exe suffix is not part of the platform, so win32-ix86 matches the file that carries it.
    expect({"basekit", "remove", "base-t*", "*", "win32-ix86"}, 0,
           "Removing basekits:\n"
           "   Name:     base-t*\n"
           "   Version:  *\n"
           "   Platform: win32-ix86\n\n"
           "Warning: found basekit with non-canonical name in \n"
           "local cache:\n"
           "=> " +
               kit("application-tclkit-8.6.x") +
               "\n"
               "Removing basekit: application-base-tk-thread-8.6.2.1.298536-win32-ix86.exe\n\n");
    EXPECT_FALSE(file_exists(kit("application-base-tk-thread-8.6.2.1.298536-win32-ix86.exe")));
    // This one fits all three patterns too, but stays because it belongs to the other Tcl version.
    EXPECT_TRUE(file_exists(kit("application-base-tcl-8.5.1-win32-ix86")));
    EXPECT_TRUE(file_exists(kit("application-base-tcl-thread-8.6.10-linux-glibc2.3-x86_64")));

    // Relies on the removal above, which took the only local base-tk-thread. The one still at the
    // teapot does not count, so nothing matches.
    RunResult none = tavel({"basekit", "remove", "base-tk*", "*", "*"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(ends_with(none.out, "Tavel found no basekits that match the criteria.\n")) << none.out;
    EXPECT_TRUE(file_exists(kit("application-base-tcl-thread-8.6.10-linux-glibc2.3-x86_64")));
    expect({"basekit", "remove"}, 2, "Usage: tavel basekit remove name version platform\n");

    // A directory with a basekit's name is listed, but there is no basekit to remove.
    make_directories(kit("application-base-tcl-thread-8.6.3-win32-ix86"));
    // The directory gets past the matching, hence a different message from the one for no match;
    // it must still be there afterwards.
    RunResult dir = tavel({"basekit", "remove", "base-tcl-thread", for_the_shell("8.6.3"), "*"});
    EXPECT_EQ(dir.status, 1);
    EXPECT_TRUE(ends_with(dir.out, "\nBasekit is not available.\n")) << dir.out;
    EXPECT_TRUE(is_directory(kit("application-base-tcl-thread-8.6.3-win32-ix86")));
}
