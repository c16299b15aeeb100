// The replace tool: literal replacement across files, with backups.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.hpp"
#include "support/files.hpp"

using ReplaceTest = CliTest;

TEST_F(ReplaceTest, ChangesAndBacksUpOnlyTheFilesThatHoldTheTarget) {
    write("a.txt", "Fred met Fred.\n");
    write("b.txt", "Nobody here.\n");
    RunResult r = tavel({"replace", "Fred", "George", "a.txt", "b.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.txt\n\n");
    EXPECT_EQ(read("a.txt"), "George met George.\n");
    EXPECT_EQ(read("a.txt~"), "Fred met Fred.\n");
    EXPECT_EQ(read("b.txt"), "Nobody here.\n");
    EXPECT_FALSE(file_exists("b.txt~"));
}

TEST_F(ReplaceTest, OneMissingFileStopsItBeforeAnyChange) {
    write("a.txt", "Fred\n");
    make_directories("dir");
    for (std::string bad : {"missing.txt", "dir"}) {
        SCOPED_TRACE(bad);
        RunResult r = tavel({"replace", "Fred", "George", "a.txt", bad, "a.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "No such file: " + bad + "\n");
        EXPECT_EQ(read("a.txt"), "Fred\n");
        EXPECT_FALSE(file_exists("a.txt~"));
    }
}

TEST_F(ReplaceTest, ReplacesLeftToRightWithoutRescanningInsertedText) {
    struct Case {
        std::string target, subtext, before, after;
    };
    const Case cases[] = {
        {"Fred", "Freddy", "Fred and Fred\n", "Freddy and Freddy\n"},
        {"aa", "b", "aaaaa\n", "bba\n"},
        {"x", "", "xyx\n", "y\n"},
        {"a b", "c", "a b\na b\n", "c\nc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        write("f.txt", c.before);
        RunResult r = tavel({"replace", c.target, c.subtext, "f.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "f.txt\n\n");
        EXPECT_EQ(read("f.txt"), c.after);
        EXPECT_EQ(read("f.txt~"), c.before);
    }
}

TEST_F(ReplaceTest, FileNamedTwiceIsHandledTwiceAndAnOldBackupIsOverwritten) {
    write("a.txt", "Fred\n");
    write("a.txt~", "an older backup\n");
    RunResult r = tavel({"replace", "Fred", "George", "a.txt", "a.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.txt\n\n");
    EXPECT_EQ(read("a.txt"), "George\n");
    EXPECT_EQ(read("a.txt~"), "Fred\n");

    // An empty target never occurs.
    r = tavel({"replace", "", "x", "a.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(read("a.txt"), "George\n");
}

TEST_F(ReplaceTest, AFailingFileStopsItAndEarlierFilesKeepTheirChanges) {
    write("a.txt", "Fred\n");
    write("b.txt", "Fred\n");
    write("c.txt", "Fred\n");
    make_directories("b.txt~");  // the backup cannot be written
    RunResult r = tavel({"replace", "Fred", "George", "a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "a.txt\nb.txt\nError replacing in \"b.txt\": error copying \"b.txt\" to \"b.txt~\": is a directory\n");
    EXPECT_EQ(read("a.txt"), "George\n");
    EXPECT_EQ(read("b.txt"), "Fred\n");
    EXPECT_EQ(read("c.txt"), "Fred\n");
}

// The backup of a linked file holds its old text, not a second link to the
// file that is about to change; the link itself stays a link.
TEST_F(ReplaceTest, ALinkedFileChangesThroughItsLinkAndItsBackupIsACopy) {
    write("real.txt", "Fred\n");
    std::filesystem::create_symlink("real.txt", root() + "/link.txt");
    RunResult r = tavel({"replace", "Fred", "George", "link.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "link.txt\n\n");
    EXPECT_TRUE(std::filesystem::is_symlink(root() + "/link.txt"));
    EXPECT_EQ(read("real.txt"), "George\n");
    EXPECT_FALSE(std::filesystem::is_symlink(root() + "/link.txt~"));
    EXPECT_EQ(read("link.txt~"), "Fred\n");
}

TEST_F(ReplaceTest, NeedsNoProjectAndLeavesOneAlone) {
    // Inside a tree whose project file would not even load.
    write("project.tavel", "no such command\n");
    write("docs/a.txt", "Fred\n");
    cd("docs");
    RunResult r = tavel({"replace", "Fred", "George", "a.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.txt\n\n");
    EXPECT_EQ(read("a.txt"), "George\n");
    EXPECT_FALSE(file_exists(root() + "/lib"));

    r = tavel({"replace", "Fred", "George"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Usage: tavel replace <target> <subtext> <file> ?<file>...?\n");
}

// A link that stands where the backup goes gives way to the copy itself:
// nothing is written where it points, and a dangling one creates nothing.
TEST_F(ReplaceTest, ABackupNameThatIsALinkIsReplacedNotWrittenThrough) {
    write("other", "OTHER\n");
    for (std::string points_to : {"other", "ghost"}) {
        SCOPED_TRACE(points_to);
        write("f", "Fred\n");
        std::filesystem::remove(root() + "/f~");
        std::filesystem::create_symlink(points_to, root() + "/f~");
        RunResult r = tavel({"replace", "Fred", "George", "f"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "f\n\n");
        EXPECT_EQ(read("f"), "George\n");
        EXPECT_FALSE(std::filesystem::is_symlink(root() + "/f~"));
        EXPECT_EQ(read("f~"), "Fred\n");
        EXPECT_EQ(read("other"), "OTHER\n");
        EXPECT_FALSE(file_exists("ghost"));
    }
}

// A file with several names stays one file: all its names see the change.
TEST_F(ReplaceTest, AHardLinkedFileIsChangedInPlace) {
    write("f", "Fred\n");
    std::filesystem::create_hard_link(root() + "/f", root() + "/g");
    RunResult r = tavel({"replace", "Fred", "George", "f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("g"), "George\n");
    EXPECT_EQ(std::filesystem::hard_link_count(root() + "/f"), 2u);
    EXPECT_EQ(read("f~"), "Fred\n");
}

namespace {

// Runs tavel as the unprivileged user "nobody" in a directory that belongs to
// it, so that permissions count; skipped where that cannot be arranged.
class ReplaceAsUserTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (::geteuid() != 0 || !is_regular_file("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
        struct passwd* pw = ::getpwnam("nobody");
        if (pw == nullptr) GTEST_SKIP() << "no user nobody";
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        ::chmod(root().c_str(), 0755);
        make_directories("shared");
        ASSERT_EQ(::chown("shared", uid_, gid_), 0);
        cd("shared");
    }
    // A file of the user's own, with the given permissions.
    void own(const std::string& name, const std::string& text, mode_t mode) {
        write(name, text);
        ASSERT_EQ(::chown(name.c_str(), uid_, gid_), 0);
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    }
    RunResult tavel_as_user(const StringList& args) {
        StringList argv{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", TAVEL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

}  // namespace

// The file is rewritten only where its user could write it in place; an old
// backup gives way whatever its own permissions.
TEST_F(ReplaceAsUserTest, PermissionsOfTheFileCountAndThoseOfAnOldBackupDoNot) {
    own("r", "Fred\n", 0444);
    RunResult r = tavel_as_user({"replace", "Fred", "George", "r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "r\nError replacing in \"r\": couldn't open \"r\": permission denied\n");
    EXPECT_EQ(read("r"), "Fred\n");

    own("w", "Fred\n", 0644);
    own("w~", "an old backup\n", 0444);
    r = tavel_as_user({"replace", "Fred", "George", "w"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "w\n\n");
    EXPECT_EQ(read("w"), "George\n");
    EXPECT_EQ(read("w~"), "Fred\n");
    EXPECT_EQ(StatOf("w~").st_mode & 07777, 0644u);
}

// Root's rewrite of someone else's file leaves it theirs, with its bits.
TEST_F(ReplaceAsUserTest, RootKeepsTheOwnerGroupAndModeOfTheFile) {
    own("f", "Fred\n", 0640);
    RunResult r = tavel({"replace", "Fred", "George", "f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("f"), "George\n");
    for (std::string name : {"f", "f~"}) {
        SCOPED_TRACE(name);
        struct stat st = StatOf(name);
        EXPECT_EQ(st.st_uid, uid_);
        EXPECT_EQ(st.st_gid, gid_);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// A backup that cannot be written completely (here: the file-size limit
// stands in for a full disk) leaves the earlier backup whole, and the file too.
TEST_F(ReplaceTest, ABackupThatFailsHalfwayKeepsTheEarlierOne) {
    std::string text = "Fred\n" + std::string(4000, 'x') + "\n";
    write("f", text);
    write("f~", "the earlier backup\n");
    // The limit is in blocks of 512 bytes; ignoring the signal makes the
    // write fail with EFBIG instead of killing tavel.
    RunResult r = run({"sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" replace Fred George f", TAVEL_BINARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "f\nError replacing in \"f\": error copying \"f\" to \"f~\": file too large\n");
    EXPECT_EQ(read("f~"), "the earlier backup\n");
    EXPECT_EQ(read("f"), text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root()), {}), 3);  // f, f~ and home
}

// Concurrent runs on one file each hold it while they change it: every
// change is kept, and each run reports its own.
TEST_F(ReplaceTest, ConcurrentRunsOnOneFileKeepEveryChange) {
    std::string before, after,
        script =
            "for i in 0 1 2 3 4 5 6 7 8 9; do\n"
            "  (\"$0\" replace key$i value$i f >/dev/null || echo failed $i) &\n"
            "done\nwait\n";
    for (int i = 0; i < 10; ++i) {
        before += "key" + std::to_string(i) + "\n";
        after += "value" + std::to_string(i) + "\n";
    }
    write("f", before);
    RunResult r = run({"sh", "-c", script, TAVEL_BINARY});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read("f"), after);
}
