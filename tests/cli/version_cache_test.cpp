// The Tcl shell's version, kept between runs: an unchanged shell is asked
// once, a changed one again, and a cache or data directory that is bad or
// read-only never changes what tavel prints.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "../tools/stand_in.hpp"
#include "common/stamps.hpp"
#include "harness.hpp"
#include "support/files.hpp"
#include "support/os.hpp"

namespace {

// bin/tclsh is a stand-in (a program, not a script) that notes every call in
// calls.log and answers the version query with a fixed patch level; bin is
// the whole search path.
class VersionCacheTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        saved_path_ = os::getenv("PATH");
        ::chmod(root().c_str(), 0755);
        write_as_is("project.tavel", "project demo 1.0 Demo\n");
        shell("8.6.7");
        os::setenv("PATH", root() + "/bin");
    }
    void TearDown() override {
        os::setenv("PATH", saved_path_);
        CliTest::TearDown();
    }

    std::string tclsh() const { return root() + "/bin/tclsh"; }
    // Puts a new stand-in in place (a new file) that answers `version`.
    void shell(const std::string& version) {
        put_stand_in(tclsh(), "echo \"$*\" >> " + root() + "/calls.log\necho " + version + "\n");
        settle();
    }
    // Only a shell whose last change lies a clock tick back has its answer kept.
    void settle() { ASSERT_TRUE(WaitForSettledStamp(tclsh())); }
    int calls() {
        if (!file_exists(root() + "/calls.log")) return 0;
        std::string log = read(root() + "/calls.log");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
    // What tavel info prints up to its project tree listing.
    std::string info_head(const RunResult& r) { return r.out.substr(0, r.out.find("Project Tree:")); }

private:
    std::string saved_path_;
};

const std::string k_head = "demo 1.0: Demo\n\n";
const std::string k_old_shell_head =
    "WARNING: Your project requires Tcl 8.6, but the current\n"
    "tclsh is for Tcl 8.5.3.  Please change your requirement,\n"
    "or install the desired version of Tcl.\n\n" +
    k_head;

}  // namespace

TEST_F(VersionCacheTest, AnUnchangedShellIsAskedOnceAChangedOneAgain) {
    RunResult first = tavel({"info"});
    RunResult second = tavel({"info"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(info_head(first), k_head);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(calls(), 1);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"touched", [&] { ::utimensat(AT_FDCWD, tclsh().c_str(), nullptr, 0); }},
        {"replaced by the same script", [&] { shell("8.6.7"); }},
        {"rebuilt in place, same size",
         [&] {
             int fd = ::open(tclsh().c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd,
                                "\x7f"
                                "ELF",
                                4, 0),
                       4);
             ::close(fd);
         }},
    };
    int expected = 1;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        settle();
        for (int run = 0; run < 2; ++run) {
            RunResult r = tavel({"info"});
            EXPECT_EQ(r.out, first.out);
        }
        EXPECT_EQ(calls(), ++expected);
    }

    // Another shell's answer is its own, and is kept in turn.
    shell("8.5.3");
    EXPECT_EQ(info_head(tavel({"info"})), k_old_shell_head);
    EXPECT_EQ(info_head(tavel({"info"})), k_old_shell_head);
    EXPECT_EQ(calls(), expected + 1);
}

TEST_F(VersionCacheTest, ABadCacheOrAnUnwritableDataDirectoryChangesNothingButTheCost) {
    std::string cache = root() + "/appdata/temp/versions.cache";
    RunResult reference = tavel({"info"});
    ASSERT_EQ(info_head(reference), k_head);
    std::string good = read(cache);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool kept_again;  // the next run finds the answer kept
    };
    const Case cases[] = {
        {"cache of garbage", [&] { write(cache, "\x01garbage\n\xff"); }, true},
        {"cache cut short", [&] { write(cache, good.substr(0, good.size() - 3)); }, true},
        {"another answer for an older shell",
         [&] { write(cache, "stampcache 1\ntclsh " + tclsh() + "\t1:2:3:4.5:6.7\t8.5.3\n"); }, true},
        {"a directory in the cache's place",
         [&] {
             std::filesystem::remove(cache);
             make_directories(cache);
         },
         false},
        {"a data directory under a file",
         [&] {
             write("blocker", "");
             os::setenv("TAVEL_APP_DATA", root() + "/blocker/appdata");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        int before = calls();
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, reference.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(calls(), before + 1);
        tavel({"info"});
        EXPECT_EQ(calls(), before + (c.kept_again ? 1 : 2));
    }
}

// Run as an unprivileged user, so that a read-only data directory is one; the
// directory holds a bad cache and no query script, and the temporary
// directory cannot be written either (as on a disk that is full for all but
// root): the shell is still asked.
TEST_F(VersionCacheTest, AReadOnlyDataDirectoryChangesNothingButTheCost) {
    if (::geteuid() != 0 || !is_regular_file("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
    RunResult reference = tavel({"info"});
    ASSERT_EQ(info_head(reference), k_head);
    std::string data = root() + "/readonly";
    write(data + "/temp/versions.cache", "not a cache\n");
    ::chmod((data + "/temp").c_str(), 0555);
    ::chmod(data.c_str(), 0555);
    write("calls.log", "");
    ::chmod((root() + "/calls.log").c_str(), 0666);
    os::setenv("TAVEL_APP_DATA", data);
    std::string tmp = root() + "/tmp";
    make_directories(tmp);
    ::chmod(tmp.c_str(), 0555);
    std::string saved_tmpdir = os::getenv("TMPDIR");
    os::setenv("TMPDIR", tmp);
    for (int i = 1; i <= 2; ++i) {
        RunResult r =
            run({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", TAVEL_BINARY, "info"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, reference.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(calls(), i);
    }
    if (saved_tmpdir.empty()) {
        ::unsetenv("TMPDIR");
    } else {
        os::setenv("TMPDIR", saved_tmpdir);
    }
    EXPECT_EQ(read(data + "/temp/versions.cache"), "not a cache\n");
    EXPECT_FALSE(file_exists(data + "/temp/query.tcl"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// The per-user caches are tavel's own files: a symbolic link or a second name
// standing where one is kept gives way to a new file, and whatever the link
// leads to, or the other name shows, stays as it was.
TEST_F(VersionCacheTest, ACacheThatIsALinkGivesWayAndItsTargetStaysAsItWas) {
    ASSERT_TRUE(WaitForSettledStamp(root() + "/project.tavel"));
    const std::string temp = root() + "/appdata/temp";
    for (const char* cache : {"projects.cache", "versions.cache"}) {
        for (bool hard : {false, true}) {
            SCOPED_TRACE(std::string(cache) + (hard ? " as a hard link" : " as a symbolic link"));
            std::filesystem::remove_all(temp);
            write("precious", "precious-1\n");
            make_directories(temp);
            const std::string path = temp + "/" + cache;
            if (hard) {
                std::filesystem::create_hard_link(root() + "/precious", path);
            } else {
                std::filesystem::create_symlink(root() + "/precious", path);
            }
            RunResult r = tavel({"info"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(info_head(r), k_head);
            EXPECT_EQ(read("precious"), "precious-1\n");
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
            EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
            EXPECT_TRUE(starts_with(read(path), "stampcache 1\n")) << read(path);
        }
    }
}

// A shell that is a script answers with whatever it runs, which may change
// while the script does not: its answer is asked for in every run.  tavel
// env reset forgets the answers kept for programs.
TEST_F(VersionCacheTest, AScriptIsAskedEveryTimeAndEnvResetForgetsTheKeptAnswers) {
    put_stand_in(root() + "/real/tclsh", "echo 8.6.7\n");
    write("bin/tclsh", "#!/bin/sh\necho \"$*\" >> " + root() + "/calls.log\nexec " + root() + "/real/tclsh \"$@\"\n");
    ::chmod(tclsh().c_str(), 0755);
    settle();
    EXPECT_EQ(info_head(tavel({"info"})), k_head);
    put_stand_in(root() + "/real/tclsh", "echo 8.5.3\n");
    EXPECT_EQ(info_head(tavel({"info"})), k_old_shell_head);
    EXPECT_EQ(calls(), 2);

    shell("8.6.7");
    put_stand_in(root() + "/bin/teacup", "[ \"$1\" = default ] && echo " + root() + "/teapot || echo 8.5.18.298288\n");
    tavel({"info"});
    tavel({"info"});
    EXPECT_EQ(calls(), 3);
    const std::string cache = root() + "/appdata/temp/versions.cache";
    RunResult r = tavel({"env", "reset"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, "Forgot the helper versions kept in " + cache + ".\n\nTavel ")) << r.out;
    EXPECT_NE(r.out.find(tclsh() + " (v8.6.7)"), std::string::npos) << r.out;
    EXPECT_EQ(calls(), 4);
    tavel({"info"});
    EXPECT_EQ(calls(), 4);  // kept again after the reset

    std::filesystem::remove(cache);
    r = tavel({"env", "reset"});
    EXPECT_TRUE(starts_with(r.out, "Tavel ")) << r.out;
    r = tavel({"env", "forget"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Unknown subcommand: \"tavel env forget\"\n");
    EXPECT_EQ(tavel({"env", "reset", "more"}).out, "Usage: tavel env ?reset?\n");
}
