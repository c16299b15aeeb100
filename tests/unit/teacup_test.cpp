// The teacup interface and the default teapot's state, against the teacup
// stand-in: command lines, listings, the failure rule, links and caching.
#include "app/packages/teacup.hpp"
#include "app/packages/teapot.hpp"
#include "fake_teacup.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

TEST(TeacupListing, CsvEdgeCases) {
    using R = dictable::Row;
    // The first line supplies the keys and each later line one row, so a header alone gives no
    // rows, just like empty text.
    struct Case {
        std::string text;
        dictable::Table rows;
    } cases[] = {
        {"", {}},
        {"entity,name,version,platform", {}},
        {"entity,name,version,platform\npackage,snit,2.3.2,tcl",
         {R{{"entity", "package"}, {"name", "snit"}, {"version", "2.3.2"}, {"platform", "tcl"}}}},
        // One newline beyond the removed one: a row of empty values.
        {"name,version\nsnit,2.3\n", {R{{"name", "snit"}, {"version", "2.3"}}, R{{"name", ""}, {"version", ""}}}},
        // Short lines fill with empties; surplus values fall under "" (the last one kept).
        {"name,version,platform\nsnit", {R{{"name", "snit"}, {"version", ""}, {"platform", ""}}}},
        {"name,version\na,1,x,y", {R{{"name", "a"}, {"version", "1"}, {"", "y"}}}},
        // No quoting: a quoted comma still splits.
        {"name,version\n\"a,b\",1", {R{{"name", "\"a"}, {"version", "b\""}, {"", "1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(teacup::parse_listing(c.text), c.rows);
    }
}

// Versions follow Tcl's requirement rules: 1.0 stops before the next major version, so 2.0 fails;
// "1.0-" is open; "1.0-2.0" leaves 2.0 itself out. Names must match in case, so Snit is not snit.
TEST_F(TeacupTest, InstalledUsesExactNamesAndTclVersionRules) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> packages;
        std::string pkg, ver;
        bool installed;
    } cases[] = {
        {{{"snit", "2.0"}}, "snit", "1.0", false},
        {{{"snit", "1.5"}}, "snit", "1.0", true},
        {{{"snit", "2.0"}}, "snit", "1.0-", true},
        {{{"snit", "2.0"}}, "snit", "1.0-2.0", false},
        {{{"snit", "1.9"}}, "snit", "1.0-2.0", true},
        {{{"Snit", "1.5"}}, "snit", "1.0", false},
        {{}, "snit", "1.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pkg + " " + c.ver);
        // Clears the repository so that a case sees only its own packages; the case with none
        // depends on it.
        std::filesystem::remove_all(dir_ / "fake/repo");
        repo(c.packages);
        EXPECT_EQ(teacup::installed(c.pkg, c.ver), c.installed);
    }
    // The query names only the package: the version is judged from the listing and never handed to
    // teacup.
    EXPECT_EQ(log().back(), "list --as csv --at-default --is package snit");
}

TEST_F(TeacupTest, RemoveRunsOneExactRemovalPerMatchingVersion) {
    repo({{"snit", "1.3"}, {"snit", "1.4"}, {"snit", "2.0"}});
    // The requirement 1.0 covers 1.3 and 1.4 but not 2.0, which must still be there for the
    // removal without a version below.
    std::string out = Captured([] { teacup::remove("snit", "1.0"); });
    EXPECT_EQ(out, "Removed package snit 1.3\n\nRemoved package snit 1.4\n\n");
    StringList lines = log();
    // Looks only at the last two lines, since the listing that found the versions is logged before
    // them.
    EXPECT_EQ(StringList(lines.end() - 2, lines.end()),
              (StringList{"remove --is package snit 1.3", "remove --is package snit 1.4"}));

    size_t before = log().size();
    EXPECT_EQ(Captured([] { teacup::remove("snit", "3.0"); }), "");
    EXPECT_EQ(log().size(), before + 1);  // the listing only

    // Without a version, a single command removes the package by name, and the output lacks the
    // extra line feed that follows each exact removal.
    EXPECT_EQ(Captured([] { teacup::remove("snit"); }), "Removed package snit 2.0\n");
    EXPECT_EQ(log().back(), "remove --is package snit");
}

TEST_F(TeacupTest, ReposListsTheDefaultFirstAndEachRepositoryOnce) {
    // The default repository is also linked below, so it turns up from two sources and must still
    // be listed once, in first place.
    std::string def = repo();
    make_directories(dir_ / "other");
    link_record("shell " + tclsh() + " repo " + def);
    // Two spellings of one directory: they count as one only because paths are normalized before
    // comparison.
    link_record("shell " + tclsh() + " repo " + dir_ / "other/./");
    link_record("shell " + tclsh() + " repo " + dir_ / "other");
    // Belongs to another shell, so its repository must not appear in the result.
    link_record("shell /elsewhere/tclsh repo /x");
    EXPECT_EQ(teacup::repos(), (StringList{def, dir_ / "other"}));
    // A shell that teacup links needs no word from tavel.
    EXPECT_EQ(teacup::shell_libpath(), StringList{});
    EXPECT_EQ(log().back(), "link info " + tclsh());

    ::unlink(tclsh().c_str());
    // The reset must follow the deletion; until then the location found earlier would still be
    // used.
    env::reset();
    Error e = ErrorOf([] { teacup::repos(); });
    EXPECT_TRUE(e.is(tier::k_fatal));
    EXPECT_EQ(e.message(), "Cannot locate the \"tclsh\" program.");
}

TEST_F(TeacupTest, DefaultReturnsNormalForms) {
    make_directories(dir_ / "fake");
    writefile(dir_ / "fake/default", dir_.path() + "/x/../repo/\n");
    EXPECT_EQ(teacup::default_(), dir_ / "repo");
    // With an argument the call sets the default. The result is in normal form, but the command
    // line logged below carries the path as the caller wrote it.
    EXPECT_EQ(teacup::default_(dir_ / "mine/./tp"), dir_ / "mine/tp");
    EXPECT_EQ(log().back(), "default " + dir_ / "mine/./tp");
}

TEST_F(TeacupTest, CreateMakesTheParentEvenWhenTeacupFails) {
    EXPECT_EQ(teacup::create(dir_ / "a/b/teapot"), "Repository created at " + dir_ / "a/b/teapot");
    EXPECT_TRUE(is_regular_file(dir_ / "a/b/teapot/teapot.fake"));
    // The value names the subcommand that is to fail and the way it fails.
    os::setenv("FAKE_TEACUP_FAIL", "create exit");
    EXPECT_FALSE(ErrorOf([&] { teacup::create(dir_ / "c/d/teapot"); }).is(tier::k_fatal));
    // Only the parent is expected here: it is made before teacup runs, so it stays behind after
    // the failure.
    EXPECT_TRUE(is_directory(dir_ / "c/d"));
}

TEST_F(TeacupTest, GetkitAnnouncesAndFetchesIntoTheBasekitDirectory) {
    writefile(dir_ / "fake/remote/application/base-tcl/8.6.2.1/win32-ix86", "kit");
    // The announcement is the only console output; the fetched file is checked on disk below.
    EXPECT_EQ(Captured([] { teacup::getkit("base-tcl", "8.6.2.1", "win32-ix86"); }),
              "Retrieving basekit base-tcl 8.6.2.1 win32-ix86 from teapot\n");
    EXPECT_EQ(log().back(),
              "get --is application --output " + dir_ / "appdata/basekits" + " base-tcl 8.6.2.1 win32-ix86");
    EXPECT_EQ(readfile(dir_ / "appdata/basekits/application-base-tcl-8.6.2.1-win32-ix86"), "kit");
}

// A failing run is an ordinary error: the captured output, then the error text
// or the abnormal-end text.
TEST_F(TeacupTest, FailingRunsAreOrdinaryErrorsWithOutputAndErrorText) {
    repo();
    // Gives install something to fetch, so that the remove case gets past the install step.
    writefile(dir_ / "fake/remote/package/snit/1.2/tcl", "");
    struct Case {
        std::string fail, message;
    } cases[] = {
        {"list stderr", "partial output\nteacup: injected failure"},
        {"list exit", "partial output\nchild process exited abnormally"},
        {"install exit", "partial output\nchild process exited abnormally"},
        // Its standard output went to the console, so only the error text is left.
        {"remove stderr", "teacup: injected failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        os::setenv("FAKE_TEACUP_FAIL", c.fail);
        // The three operations run in order and the first failing one ends the lambda. For
        // "install exit", the check for an installed package succeeds and install raises, so one
        // sequence serves every case.
        Error e = ErrorOf([] {
            teacup::installed("snit", "1.0");
            teacup::install("snit", "1.0");
            // The exception passes out through Captured, so the failure still reaches ErrorOf.
            Captured([] { teacup::remove("snit"); });
        });
        EXPECT_TRUE(e.is(teacup::k_failed));
        EXPECT_EQ(e.message(), c.message);
    }
    // Here the run ends by a signal rather than by an exit status, which gives a more specific
    // error code.
    os::setenv("FAKE_TEACUP_FAIL", "list kill");
    Error killed = ErrorOf([] { teacup::list({}); });
    EXPECT_TRUE(killed.is({"TEACUP", "FAILED", "CHILDKILLED"}));
    // Only the start is compared: the captured output must come first, while the wording about the
    // signal is left open.
    EXPECT_TRUE(starts_with(killed.message(), "partial output\n"));
}

// Package names come from project files, which may be someone else's: one that
// teacup would read as an option is refused before teacup runs.
TEST_F(TeacupTest, OptionShapedPackageNamesNeverReachTeacup) {
    repo({{"snit", "1.0"}});
    // Every operation that takes a package name, with removal in both its forms, since each builds
    // its command line separately.
    const std::function<void(const std::string&)> operations[] = {
        [](const std::string& pkg) { teacup::installed(pkg, "1.0"); },
        [](const std::string& pkg) { teacup::install(pkg, "1.0"); },
        [](const std::string& pkg) { teacup::remove(pkg); },
        [](const std::string& pkg) { teacup::remove(pkg, "1.0"); },
    };
    // A lone hyphen is refused as well, not just a hyphen followed by letters.
    for (const std::string pkg : {"--url=http://elsewhere.example/", "-force", "-"}) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(pkg);
            Error e = ErrorOf([&] { operation(pkg); });
            EXPECT_TRUE(e.is(tier::k_fatal));
            EXPECT_EQ(e.message(), "Invalid package name: \"" + pkg + "\"");
        }
    }
    // An empty log shows that not even the listing ran before the name was refused.
    EXPECT_EQ(log(), StringList{});
    // A hyphen inside a name is nothing special.
    EXPECT_FALSE(teacup::installed("tcl-snit", "1.0"));
}

// Without teacup the built-in package manager answers, on tavel's own teapot.
TEST_F(TeacupTest, WithoutTeacupTavelsOwnTeapotAnswers) {
    ::unlink((dir_ / "bin/teacup").c_str());
    std::string own = teapot::tavelpath();
    EXPECT_EQ(own, os::normalize(dir_ / "appdata/teapot"));
    // With no teacup to ask, the default is the path computed above, although nothing exists there
    // yet.
    EXPECT_EQ(teacup::default_teapot(), own);
    EXPECT_EQ(teacup::list({"--at-default"}), teacup::Listing{});
    EXPECT_FALSE(teacup::installed("snit", "1.0"));
    EXPECT_EQ(teacup::repos(), StringList{own});
    // Here the shell does need to be told of the teapot, in contrast to the empty list given when
    // teacup keeps the links.
    EXPECT_EQ(teacup::shell_libpath(), StringList{own});
    EXPECT_EQ(Captured([] { teacup::checkbuild(); }), "");
    EXPECT_FALSE(teapot::ok());  // not there yet
    // Creating the teapot is all that was missing: ok turns true without any link record.
    EXPECT_EQ(teacup::create(own), "Repository created at " + own);
    EXPECT_TRUE(teapot::ok());
    EXPECT_EQ(log(), StringList{});
}

TEST_F(TeacupTest, CheckbuildWarnsBelowTheGoodBuild) {
    const std::string warning =
        "WARNING: You may be using an out-of-date 'teacup'.\n"
        "You should update it by executing 'teacup update-self'\n"
        "at the command line.  (You might need to use sudo).\n";
    // 298288 is the lowest build without a warning. The last two cases need a comparison by
    // number: as text, 1000000 would sort below the limit and 9 above it.
    const std::pair<std::string, std::string> cases[] = {
        {"298287", warning}, {"298288", ""}, {"1000000", ""}, {"9", warning}};
    for (const auto& [build, out] : cases) {
        SCOPED_TRACE(build);
        os::setenv("FAKE_TEACUP_BUILD", build);
        EXPECT_EQ(Captured([] { teacup::checkbuild(); }), out);
    }
}

TEST_F(TeacupTest, TheDefaultTeapotIsAskedOnceAndKeptUntilReset) {
    std::string def = repo();
    EXPECT_EQ(teacup::default_teapot(), def);
    EXPECT_EQ(teacup::default_teapot(), def);
    // Two calls but one logged command, so the second answer came from the kept value.
    EXPECT_EQ(log(), StringList{"default"});
    writefile(dir_ / "fake/default", dir_ / "elsewhere");
    EXPECT_EQ(teacup::default_teapot(), def);
    env::reset();
    EXPECT_EQ(teacup::default_teapot(), dir_ / "elsewhere");

    // An empty answer is not kept.
    writefile(dir_ / "fake/default", "\n");
    env::reset();
    EXPECT_EQ(teacup::default_teapot(), "");
    EXPECT_EQ(teacup::default_teapot(), "");
    StringList lines = log();
    // Both calls after the reset asked teacup again, because an empty answer leaves nothing to
    // reuse.
    EXPECT_EQ(StringList(lines.end() - 2, lines.end()), (StringList{"default", "default"}));
}

TEST_F(TeacupTest, TeapotStateInEachCombination) {
    std::string def = repo();
    // Through a link, so that the comparison must follow it.
    EXPECT_EQ(::symlink(def.c_str(), (dir_ / "repolink").c_str()), 0);
    EXPECT_EQ(teapot::tavelpath(), dir_ / "appdata/teapot");
    // The teapot is writable from the start, so the missing links are what keeps ok false here.
    EXPECT_TRUE(teapot::writable());
    EXPECT_FALSE(teapot::islinked(teapot::Link::teapot2shell));
    EXPECT_FALSE(teapot::islinked(teapot::Link::shell2teapot));
    EXPECT_FALSE(teapot::ok());

    // This record runs from teapot to shell, with a detour in the shell's path that must be
    // normalized away. One direction alone does not make the teapot ok.
    link_record("repo " + def + " shell " + dir_ / "bin/../bin/tclsh");
    EXPECT_TRUE(teapot::islinked(teapot::Link::teapot2shell));
    EXPECT_FALSE(teapot::ok());
    // The opposite direction names the repository through the symbolic link, so comparing path
    // texts would miss it.
    link_record("shell " + tclsh() + " repo " + dir_ / "repolink");
    EXPECT_TRUE(teapot::islinked(teapot::Link::shell2teapot));
    EXPECT_TRUE(teapot::ok());

    // A default teapot that does not exist is not writable, and ok stops there.
    writefile(dir_ / "fake/default", dir_ / "missing");
    env::reset();
    size_t before = log().size();
    EXPECT_FALSE(teapot::ok());
    EXPECT_EQ(log().size(), before + 1);  // teacup default only
}

TEST_F(TeacupTest, WithoutAShellNeitherSideIsLinked) {
    std::string def = repo();
    link_record("shell " + tclsh() + " repo " + def);
    link_record("repo " + def + " shell " + tclsh());
    // Both directions are linked at first, so the answers below can change only because the shell
    // is gone.
    EXPECT_TRUE(teapot::ok());
    // Without a shell neither side can be linked.
    ::unlink((dir_ / "bin/tclsh").c_str());
    env::reset();
    EXPECT_FALSE(teapot::islinked(teapot::Link::teapot2shell));
    EXPECT_FALSE(teapot::islinked(teapot::Link::shell2teapot));
    // The query still goes out with an empty shell name, which shows as {} in list form.
    EXPECT_EQ(log().back(), "link info {}");
}

TEST(TeapotRepairScripts, EveryValueIsQuotedForItsShell) {
    // The values hold what each shell would interpret: a single quote, command substitutions,
    // blanks and, in indexcache, a blank already escaped with a backslash.
    teapot::RepairValues values{.teacup = "/opt/tcl/bin/teacup",
                                .teapot = "/home/a b/.tavel/teapot",
                                .tclsh = "/opt/tcl/bin/tclsh",
                                .user = "x'; rm -rf ~; $(reboot) `id`",
                                .indexcache = "/Users/a/Library/Application\\ Support/ActiveState/Teapot"};
    // Single quotes stop all expansion in bash. A quote inside a value closes the string, adds an
    // escaped quote and opens it again, so x' becomes 'x'\'''. The backslash in indexcache is
    // dropped, since within quotes it would become part of the path.
    EXPECT_EQ(teapot::bash_script(values),
              "'/opt/tcl/bin/teacup' default '/home/a b/.tavel/teapot'\n"
              "'/opt/tcl/bin/teacup' link make '/home/a b/.tavel/teapot' '/opt/tcl/bin/tclsh'\n"
              "chown -R 'x'\\''; rm -rf ~; $(reboot) `id`' '/Users/a/Library/Application Support/ActiveState/Teapot'\n"
              "chown -R 'x'\\''; rm -rf ~; $(reboot) `id`' '/home/a b/.tavel/teapot'\n");
    // Batch files expand percent signs even inside double quotes, so each one is doubled, while
    // the ampersand needs only the quotes. There is no user or indexcache, and no chown lines come
    // out.
    EXPECT_EQ(teapot::batch_file({.teacup = "C:\\Tcl\\bin\\teacup.exe",
                                  .teapot = "C:\\Users\\a & b %PATH%\\teapot",
                                  .tclsh = "C:\\Tcl\\bin\\tclsh.exe"}),
              "\"C:\\Tcl\\bin\\teacup.exe\" default \"C:\\Users\\a & b %%PATH%%\\teapot\"\n"
              "\"C:\\Tcl\\bin\\teacup.exe\" link make \"C:\\Users\\a & b %%PATH%%\\teapot\" "
              "\"C:\\Tcl\\bin\\tclsh.exe\"\n");
}

// The line that tells a plain tclsh of the teapot: run by bash, it appends
// the directory to TCLLIBPATH as one Tcl list element, whatever it holds.
TEST(TeapotShellSetup, BashAppendsTheDirectoryAsOneListElement) {
    // A path without special characters is added bare, with no braces or backslashes.
    EXPECT_EQ(teapot::shell_setup({"/home/u/.tavel/teapot"}, "linux"),
              "export TCLLIBPATH=\"$TCLLIBPATH /home/u/.tavel/teapot\"");
    for (const std::string dir : {"/home/u/.tavel/teapot", "/home/a b/teapot", "/x/$(touch pwned) `id` 'q' \"d\"",
                                  "/x/{brace", "/x/back\\slash!"}) {
        SCOPED_TRACE(dir);
        std::string line = teapot::shell_setup({dir}, "linux");
        // Bash itself runs the line with a previous value in place, then prints the variable
        // without a line feed. Splitting that output must give the old entry and the directory,
        // unexpanded and in one piece.
        std::string out = proc::capture(
            {.argv = {"/bin/bash", "-c", line + "; printf %s \"$TCLLIBPATH\""}, .env = {{"TCLLIBPATH", "/old"}}});
        EXPECT_EQ(tcl::split(out), (StringList{"/old", dir}));
    }
    // Two layers of quoting meet here: the blank calls for braces to keep one list element, and
    // the percent sign is doubled for the batch file.
    EXPECT_EQ(teapot::shell_setup({"C:/Users/a b/100%/teapot"}, "windows"),
              "set \"TCLLIBPATH=%TCLLIBPATH% {C:/Users/a b/100%%/teapot}\"");
}
