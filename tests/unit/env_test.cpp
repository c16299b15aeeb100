// Helper-program discovery: the search rules per helper, basekits beside the
// Tcl shell and in the per-user cache, versions, and the caches.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "../tools/stand_in.hpp"
#include "app/packages/env.hpp"
#include "app/settings/config.hpp"
#include "common/stamps.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "test_support.hpp"

namespace {

// Each test gets its own directory, HOME, TAVEL_APP_DATA and PATH, and empty caches.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* var : {"PATH", "HOME", "TAVEL_APP_DATA"}) saved_[var] = os::getenv(var);
        saved_cwd_ = os::pwd();
        real_tclsh_ = os::pathfind("tclsh");
        make_directories(dir_ + "/home");
        os::setenv("HOME", dir_ + "/home");
        os::setenv("TAVEL_APP_DATA", dir_ + "/appdata");
        os::setenv("PATH", "");
        os::cd(dir_);
        env::reset();
    }
    void TearDown() override {
        config::cleanup();
        env::reset();
        os::cd(saved_cwd_);
        for (const auto& [var, value] : saved_) os::setenv(var, value);
    }

    // A file below the test directory; returns its path.
    std::string file(const std::string& rel, const std::string& text = "#!/bin/sh\n") {
        writefile(dir_ + "/" + rel, text);
        ::chmod((dir_ + "/" + rel).c_str(), 0755);
        return dir_ + "/" + rel;
    }
    // The real Tcl shell, reached through a link in `rel` (a directory).
    std::string link_tclsh(const std::string& rel) {
        make_directories(dir_ + "/" + rel);
        std::string link = dir_ + "/" + rel + "/tclsh";
        EXPECT_EQ(::symlink(real_tclsh_.c_str(), link.c_str()), 0);
        return link;
    }
    void path(const StringList& rels) {
        StringList dirs;
        for (const auto& rel : rels) dirs.push_back(dir_ + "/" + rel);
        os::setenv("PATH", join(dirs, ":"));
    }

    ScopedTempDir tmp_;
    const std::string dir_ = tmp_.path();
    std::string real_tclsh_;

private:
    std::map<std::string, std::string> saved_;
    std::string saved_cwd_;
};

}  // namespace

TEST_F(EnvTest, HelpersAreFoundBesideTheShellOrOnThePath) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    std::string tclsh = link_tclsh("tcl/bin");
    make_directories(dir_ + "/early/tclsh");  // a directory never matches
    file("tcl/bin/tkcon");
    file("path/tkcon");
    make_directories(dir_ + "/tcl/bin/teacup");
    file("path/teacup");
    file("tcl/bin/tclapp");  // tclapp is looked for on the path only
    file("path/teapot-pkg");
    path({"early", "tcl/bin", "path"});

    struct Case {
        const char* helper;
        std::string expected;
    };
    const Case cases[] = {
        {"tclsh", tclsh},
        {"tkcon", dir_ + "/tcl/bin/tkcon"},
        {"teacup", dir_ + "/path/teacup"},
        {"tclapp", dir_ + "/tcl/bin/tclapp"},
        {"teapot-pkg", dir_ + "/path/teapot-pkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helper);
        EXPECT_EQ(env::pathto(c.helper), c.expected);
    }

    // tclapp is not looked for beside a configured shell that is off the path.
    config::init();
    config::set("helper.tclsh", tclsh);
    path({"path"});
    env::reset();
    EXPECT_EQ(env::pathto("tkcon"), dir_ + "/tcl/bin/tkcon");
    EXPECT_EQ(env::pathto("tclapp"), "");
}

TEST_F(EnvTest, WithoutAShellTheCurrentDirectoryComesFirst) {
    file("tkcon");
    file("path/tkcon");
    file("path/teacup");
    path({"path"});
    EXPECT_EQ(env::pathto("tclsh"), "");
    EXPECT_EQ(env::pathto("basekit.tcl"), "");
    EXPECT_EQ(env::pathto("basekit.tk"), "");
    EXPECT_EQ(env::pathto("tkcon"), dir_ + "/tkcon");
    EXPECT_EQ(env::pathto("teacup"), dir_ + "/path/teacup");
    try {
        env::pathto("tclsh", env::Require);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(tier::k_fatal));
        EXPECT_EQ(e.message(), "Cannot locate the \"tclsh\" program.");
    }
}

TEST_F(EnvTest, ConfiguredPathsWinUntested) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    link_tclsh("bin");
    file("bin/teacup");
    path({"bin"});
    config::init();
    config::set("helper.tclsh", "/no/such/tclsh");
    config::set("helper.teacup", "relative/teacup");
    config::set("helper.basekit.tk", "~/kit");
    EXPECT_EQ(env::pathto("tclsh"), "/no/such/tclsh");
    EXPECT_EQ(env::pathto("teacup"), "relative/teacup");
    EXPECT_EQ(env::pathto("basekit.tk"), "~/kit");
    EXPECT_EQ(env::versionof("tclsh"), "");
    EXPECT_EQ(env::versionof("teacup"), "");
    // The configuration is read once per helper, until the caches are reset.
    config::set("helper.tclsh", "");
    EXPECT_EQ(env::pathto("tclsh"), "/no/such/tclsh");
    env::reset();
    EXPECT_EQ(env::pathto("tclsh"), dir_ + "/bin/tclsh");
}

TEST_F(EnvTest, BasekitBesideTheShellSkipsLibrariesAndDirectories) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    link_tclsh("bin");
    path({"bin"});
    file("bin/base-tcl8.6-thread-x.so");
    file("bin/base-tcl8.6-thread-x");
    make_directories(dir_ + "/bin/base-tk8.6-thread-d");
    file("bin/base-tk8.6-thread-y.dylib");
    file("bin/base-tk8.5-thread-x");
    file("appdata/basekits/application-base-tk-thread-8.6.2.1-linux-glibc2.3-ix86");
    EXPECT_EQ(env::pathto("basekit.tcl"), dir_ + "/bin/base-tcl8.6-thread-x");
    EXPECT_EQ(env::pathto("basekit.tk"),
              dir_ + "/appdata/basekits/application-base-tk-thread-8.6.2.1-linux-glibc2.3-ix86");
}

TEST_F(EnvTest, BasekitCacheGivesTheGreatestMatchingName) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    link_tclsh("bin");
    path({"bin"});
    for (const char* name : {"application-base-tcl-thread-8.6.2.1-linux-glibc2.3-ix86",
                             "application-base-tcl-thread-8.6.1.0-linux-glibc2.3-ix86",
                             "application-base-tcl-thread-8.6.9.0-linux-glibc2.3-x86_64",
                             "application-base-tcl-thread-8.5.9.0-linux-glibc2.3-ix86",
                             "application-base-tk-thread-8.6.3.0-linux-glibc2.3-ix86.so"})
        file(std::string("appdata/basekits/") + name);
    make_directories(dir_ + "/appdata/basekits/application-base-tcl-thread-8.6.9.9-linux-x-ix86");
    EXPECT_EQ(env::pathto("basekit.tcl"),
              dir_ + "/appdata/basekits/application-base-tcl-thread-8.6.2.1-linux-glibc2.3-ix86");
    EXPECT_EQ(env::pathto("basekit.tk"), "");
}

// tavel's own basekits come last: the newest of this platform and Tcl version,
// and only when neither the shell's directory nor the cache holds one.
TEST_F(EnvTest, OwnBasekitsComeAfterTheCache) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    link_tclsh("bin");
    path({"bin"});
    std::string saved = os::getenv("TAVEL_BASEKIT_DIR");
    os::setenv("TAVEL_BASEKIT_DIR", dir_ + "/own");
    const std::string plat = platform::identify();
    for (const std::string& name :
         StringList{"application-base-tcl-thread-8.6.9-" + plat, "application-base-tcl-thread-8.6.10-" + plat,
                    "application-base-tcl-thread-8.6.11-linux-other-x86_64",
                    "application-base-tcl-thread-8.5.19-" + plat, "application-base-tcl-thread-9.0.1-" + plat})
        file("own/" + name);
    // The newest by Tcl's version order (8.6.10 after 8.6.9) of the shell's
    // Tcl, outside a project: not the one of another major version.
    EXPECT_EQ(env::pathto("basekit.tcl"), dir_ + "/own/application-base-tcl-thread-8.6.10-" + plat);
    EXPECT_EQ(env::pathto("basekit.tk"), "");
    env::reset();
    std::string cached = file("appdata/basekits/application-base-tcl-thread-8.6.1.0-linux-glibc2.3-ix86");
    EXPECT_EQ(env::pathto("basekit.tcl"), cached);
    os::setenv("TAVEL_BASEKIT_DIR", saved);
}

// On Linux, tavel's own basekits built for an older glibc than the host's run
// here too: the newest Tcl that fits, then the newest glibc not above the
// host's; one for a newer glibc or another CPU never.
TEST_F(EnvTest, OwnBasekitsOfAnyGlibcUpToTheHostsServe) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    const std::string host = platform::identify(), glibc = platform::glibc_of(host);
    if (glibc.empty()) GTEST_SKIP() << "not a glibc host";
    link_tclsh("bin");
    path({"bin"});
    std::string saved = os::getenv("TAVEL_BASEKIT_DIR");
    const std::string cpu = host.substr(host.rfind('-') + 1);
    const int minor = std::stoi(glibc.substr(glibc.find('.') + 1));
    auto named = [&](const std::string& version, int glibc_minor, const std::string& machine = "") {
        return "application-base-tcl-thread-" + version + "-linux-glibc2." + std::to_string(glibc_minor) + "-" +
               (machine.empty() ? cpu : machine);
    };
    struct Case {
        StringList files;
        std::string chosen;  // "" for none
    };
    const std::vector<Case> cases{
        {{named("8.6.13", minor + 4)}, ""},
        {{named("8.6.13", minor + 4), named("8.6.13", minor - 5)}, named("8.6.13", minor - 5)},
        {{named("8.6.13", minor - 5), named("8.6.13", minor - 1), named("8.6.13", minor - 3)},
         named("8.6.13", minor - 1)},
        {{named("8.6.13", minor), named("8.6.14", minor - 5), named("8.6.99", minor + 1)}, named("8.6.14", minor - 5)},
        {{named("8.6.13", minor - 1, "other")}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.files, " "));
        std::string dir = "own" + std::to_string(++n);
        os::setenv("TAVEL_BASEKIT_DIR", dir_ + "/" + dir);
        for (const auto& name : c.files) file(dir + "/" + name);
        env::reset();
        EXPECT_EQ(env::pathto("basekit.tcl"), c.chosen.empty() ? "" : dir_ + "/" + dir + "/" + c.chosen);
    }
    // The search says where it looks, and for which name.
    StringList places = env::basekit_places("tcl");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], "base-tcl8.6-thread* in " + dir_ + "/bin");
    EXPECT_EQ(places[1], "application-base-tcl-thread-8.*-linux-*-ix86 in " + dir_ + "/appdata/basekits");
    EXPECT_EQ(places[2], "application-base-tcl-thread-8.*-linux-glibc*-" + cpu + " (glibc " + glibc + " or older) in " +
                             dir_ + "/own" + std::to_string(n));
    os::setenv("TAVEL_BASEKIT_DIR", saved);
}

TEST(EnvBasekit, PatternsPerFlavor) {
    EXPECT_EQ(env::basekit_pattern("linux", "tcl", "8.6"), "application-base-tcl-thread-8.6.*-linux-*-ix86");
    EXPECT_EQ(env::basekit_pattern("osx", "tk", "8.5"), "application-base-tk-thread-8.5.*-macosx*");
    EXPECT_EQ(env::basekit_pattern("windows", "tk", "8.6"), "application-base-tk-thread-8.6.*-win32-ix86.exe");
    // One pass: a kind that looks like a placeholder is not replaced again.
    EXPECT_EQ(env::basekit_pattern("linux", "%v", "8.6"), "application-base-%v-thread-8.6.*-linux-*-ix86");
}

TEST_F(EnvTest, EmptyResultsAreNotCachedFoundOnesAre) {
    EXPECT_EQ(env::pathto("tclapp"), "");
    std::string tclapp = file("bin/tclapp");
    path({"bin"});
    EXPECT_EQ(env::pathto("tclapp"), tclapp);
    std::filesystem::remove(tclapp);
    EXPECT_EQ(env::pathto("tclapp"), tclapp);
    env::reset();
    EXPECT_EQ(env::pathto("tclapp"), "");

    // A teacup that fails gives no version; once it works, its version is kept.
    std::string teacup = file("bin/teacup", "#!/bin/sh\necho broken >&2\n");
    EXPECT_EQ(env::versionof("teacup"), "");
    file("bin/teacup", "#!/bin/sh\n[ \"$*\" = version ] && echo '  teacup 8.5.1  '\n");
    EXPECT_EQ(env::versionof("teacup"), "teacup 8.5.1");
    file("bin/teacup", "#!/bin/sh\necho other\n");
    EXPECT_EQ(env::versionof("teacup"), "teacup 8.5.1");
    env::reset();
    EXPECT_EQ(env::versionof("teacup"), "other");
}

TEST_F(EnvTest, TclshVersionComesFromTheQueryScript) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    EXPECT_EQ(env::versionof("tclsh"), "");
    EXPECT_FALSE(file_exists(dir_ + "/appdata"));  // no shell, no query script

    link_tclsh("bin");
    path({"bin"});
    file("q.tcl", "puts [info patchlevel]\n");
    std::string expected = proc::capture({real_tclsh_, dir_ + "/q.tcl"});
    EXPECT_EQ(env::versionof("tclsh"), expected);
    EXPECT_EQ(readfile(dir_ + "/appdata/temp/query.tcl"), "puts [info patchlevel]");
    for (const char* other : {"tkcon", "tclapp", "basekit.tcl", "nonsense"}) EXPECT_EQ(env::versionof(other), "");
}

// The version query started ahead gives what asking directly gives, failures
// included, and an empty answer is asked again.
TEST_F(EnvTest, PrefetchedTclshVersion) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    std::string fake = file("fake/tclsh", "#!/bin/sh\necho 8.6.1; echo warning >&2\n");
    path({"fake"});
    env::prefetch_versionof("tclsh");
    EXPECT_EQ(readfile(dir_ + "/appdata/temp/query.tcl"), "puts [info patchlevel]");
    EXPECT_EQ(env::versionof("tclsh"), "");

    file("fake/tclsh", "#!/bin/sh\necho ' 8.6.1 '\n");
    env::prefetch_versionof("tclsh");
    EXPECT_EQ(env::versionof("tclsh"), "8.6.1");
    file("fake/tclsh", "#!/bin/sh\necho 9.9\n");
    env::prefetch_versionof("tclsh");  // known already: kept, not asked again
    EXPECT_EQ(env::versionof("tclsh"), "8.6.1");

    env::reset();
    std::filesystem::remove(fake);
    link_tclsh("fake");
    std::string expected = proc::capture({real_tclsh_, dir_ + "/appdata/temp/query.tcl"});
    env::prefetch_versionof("tclsh");
    EXPECT_EQ(env::versionof("tclsh"), expected);
}

TEST_F(EnvTest, AppdataAndDirectories) {
    EXPECT_EQ(env::appdata(), dir_ + "/appdata");
    EXPECT_EQ(env::appdata({"temp", "query.tcl"}), dir_ + "/appdata/temp/query.tcl");
    os::setenv("TAVEL_APP_DATA", "rel/data");
    EXPECT_EQ(env::appdata({"tavel.config"}), "rel/data/tavel.config");
    os::setenv("TAVEL_APP_DATA", "");
    EXPECT_EQ(env::appdata(), dir_ + "/home/.tavel");

    if (os::flavor() == "linux") {
        EXPECT_EQ(env::pathof("indexcache"), dir_ + "/home/.teapot");
    }
    try {
        env::pathof("elsewhere");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), StringList{"NONE"});
        EXPECT_EQ(e.message(), "Unknown directory: \"elsewhere\"");
    }
}

// Without HOME the password database names the home directory; a per-user
// data directory that is not a directory is a FATAL error naming the variable.
TEST_F(EnvTest, AppdataWithoutHomeAndWithAFileInItsPlace) {
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string from_passwd = os::normalize(std::string(pw->pw_dir) + "/.tavel");
    os::setenv("TAVEL_APP_DATA", "");
    ::unsetenv("HOME");
    EXPECT_EQ(env::appdata({"tavel.config"}), from_passwd + "/tavel.config");
    os::setenv("HOME", "");
    EXPECT_EQ(env::appdata(), from_passwd);
    // The teapot's index cache lies in the same home, not in /.
    if (os::flavor() == "linux") {
        env::reset();
        EXPECT_EQ(env::pathof("indexcache"), os::normalize(std::string(pw->pw_dir) + "/.teapot"));
    }

    file("plain");
    os::setenv("TAVEL_APP_DATA", dir_ + "/plain");
    Error e = ErrorOf([] { env::appdata(); });
    EXPECT_TRUE(e.is(tier::k_fatal));
    EXPECT_EQ(e.message(), "TAVEL_APP_DATA names \"" + dir_ + "/plain\", which is not a directory.");
    // One that does not exist yet is made when it is first written.
    os::setenv("TAVEL_APP_DATA", dir_ + "/later");
    EXPECT_EQ(env::appdata(), dir_ + "/later");
}

// The shell's and teacup's answers outlive the process's caches (each run
// starts with them empty) for as long as the programs stay as they are.
TEST_F(EnvTest, VersionAnswersAreKeptAcrossRunsWhileTheProgramsStayTheSame) {
    std::string log = dir_ + "/calls";
    std::string tclsh = dir_ + "/bin/tclsh", teacup = dir_ + "/bin/teacup";
    const std::string tclsh_script = "echo tclsh >> " + log + "\necho 8.6.4\n";
    const std::string teacup_script = "echo teacup >> " + log + "\necho 8.5.18.298288\n";
    put_stand_in(tclsh, tclsh_script);
    put_stand_in(teacup, teacup_script);
    path({"bin"});
    ASSERT_TRUE(WaitForSettledStamp(tclsh));
    ASSERT_TRUE(WaitForSettledStamp(teacup));
    for (int run = 0; run < 2; ++run) {
        env::reset();
        EXPECT_EQ(env::versionof("tclsh"), "8.6.4");
        EXPECT_EQ(env::versionof("teacup"), "8.5.18.298288");
    }
    env::reset();
    std::filesystem::remove(dir_ + "/appdata/temp/query.tcl");
    env::prefetch_versionof("tclsh");  // known: nothing started, no script written
    EXPECT_FALSE(file_exists(dir_ + "/appdata/temp/query.tcl"));
    EXPECT_EQ(env::versionof("tclsh"), "8.6.4");
    EXPECT_EQ(readfile(log), "tclsh\nteacup\n");

    // A replaced program is asked again, through the prefetch too.
    put_stand_in(teacup, teacup_script);
    put_stand_in(tclsh, tclsh_script);
    ASSERT_TRUE(WaitForSettledStamp(teacup));
    ASSERT_TRUE(WaitForSettledStamp(tclsh));
    env::reset();
    env::prefetch_versionof("tclsh");
    EXPECT_EQ(env::versionof("tclsh"), "8.6.4");
    EXPECT_EQ(env::versionof("teacup"), "8.5.18.298288");
    EXPECT_EQ(readfile(log), "tclsh\nteacup\ntclsh\nteacup\n");

    // An empty answer is never kept.
    writefile(log, "");
    std::string quiet = dir_ + "/quiet/teacup";
    put_stand_in(quiet, "echo teacup >> " + log + "\n");
    path({"quiet"});
    ASSERT_TRUE(WaitForSettledStamp(quiet));
    for (int run = 0; run < 2; ++run) {
        env::reset();
        EXPECT_EQ(env::versionof("teacup"), "");
    }
    EXPECT_EQ(readfile(log), "teacup\nteacup\n");

    // Nor is the answer of a script, which comes from whatever it runs.
    writefile(log, "");
    std::string script = file("script/teacup", "#!/bin/sh\n" + teacup_script);
    path({"script"});
    ASSERT_TRUE(WaitForSettledStamp(script));
    for (int run = 0; run < 2; ++run) {
        env::reset();
        EXPECT_EQ(env::versionof("teacup"), "8.5.18.298288");
    }
    EXPECT_EQ(readfile(log), "teacup\nteacup\n");

    // Forgetting the kept answers makes the next run ask again.
    path({"bin"});
    env::reset();
    EXPECT_EQ(env::forget_kept(), dir_ + "/appdata/temp/versions.cache");
    EXPECT_EQ(env::forget_kept(), "");
    EXPECT_EQ(env::versionof("teacup"), "8.5.18.298288");
    EXPECT_EQ(readfile(log), "teacup\nteacup\nteacup\n");
}

// A data directory that cannot hold the query script or the cache costs the
// cache, not the answer, and nothing is written anywhere else instead.
TEST_F(EnvTest, AnUnwritableDataDirectoryStillGivesTheVersion) {
    if (real_tclsh_.empty()) GTEST_SKIP() << "no tclsh on the search path";
    link_tclsh("bin");
    path({"bin"});
    file("q.tcl", "puts [info patchlevel]\n");
    std::string expected = proc::capture({real_tclsh_, dir_ + "/q.tcl"});
    file("blocker", "");
    os::setenv("TAVEL_APP_DATA", dir_ + "/blocker/appdata");
    std::string saved_tmpdir = os::getenv("TMPDIR");
    make_directories(dir_ + "/tmp");
    os::setenv("TMPDIR", dir_ + "/tmp");
    EXPECT_EQ(env::versionof("tclsh"), expected);
    env::reset();
    env::prefetch_versionof("tclsh");
    EXPECT_EQ(env::versionof("tclsh"), expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/tmp"));
    if (saved_tmpdir.empty()) {
        ::unsetenv("TMPDIR");
    } else {
        os::setenv("TMPDIR", saved_tmpdir);
    }
}
