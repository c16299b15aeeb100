// The replace tool: literal replacement across files, with backups.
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
    EXPECT_EQ(r.out, "a.txt\nb.txt\nError replacing in \"b.txt\": error copying \"b.txt\" to \"b.txt~\": is a directory\n");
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
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Usage: tavel replace <target> <subtext> <file> ?<file>...?\n");
}
