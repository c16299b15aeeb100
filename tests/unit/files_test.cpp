// Whole-file reading and writing, copying and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error.hpp"
#include "support/files.hpp"
#include "test_support.hpp"

namespace {

class FilesTest : public ::testing::Test {
protected:
    ScopedTempDir tmp_;
    std::string dir_ = tmp_.path();
};

}  // namespace

TEST_F(FilesTest, WritefileOnlyWhenChangedAndKeepsPermissions) {
    std::string f = dir_ + "/new/dir/file.txt";
    writefile(f, "one\n");
    EXPECT_EQ(readfile(f), "one\n");
    ::chmod(f.c_str(), 0751);
    struct timespec old_time[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, f.c_str(), old_time, 0);
    writefile(f, "one\n");
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1000);
    writefile(f, "two\n");
    ::stat(f.c_str(), &st);
    EXPECT_NE(st.st_mtime, 1000);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(readfile(f), "two\n");
}

// A file reached through symbolic links is written where the links lead; the
// links stay links.
TEST_F(FilesTest, WritefileWritesThroughSymbolicLinks) {
    make_directories(dir_ + "/real");
    writefile(dir_ + "/real/target.tcl", "old\n");
    ASSERT_EQ(::symlink("real/target.tcl", (dir_ + "/relative").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "/relative").c_str(), (dir_ + "/chain").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.tcl", (dir_ + "/dangling").c_str()), 0);

    writefile(dir_ + "/chain", "new\n");
    writefile(dir_ + "/dangling", "created\n");
    replacefile(dir_ + "/relative", "replaced\n");

    for (std::string link : {"/relative", "/chain", "/dangling"}) {
        SCOPED_TRACE(link);
        struct stat st {};
        ASSERT_EQ(::lstat((dir_ + link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(readfile(dir_ + "/real/target.tcl"), "replaced\n");
    EXPECT_EQ(readfile(dir_ + "/real/new.tcl"), "created\n");
}

TEST_F(FilesTest, ReadfileNormalisesLineEndsAndReportsMissingFiles) {
    std::string f = dir_ + "/crlf";
    writefile(f, "a\r\nb\rc\n");
    EXPECT_EQ(readfile(f), "a\nb\nc\n");
    try {
        readfile(dir_ + "/missing");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "couldn't open \"" + dir_ + "/missing\": no such file or directory");
        EXPECT_EQ(e.code().front(), "POSIX");
    }
    genfile(f, dir_ + "/out", {{"a", "%b"}, {"%b", "never"}, {"b", "B"}});
    EXPECT_EQ(readfile(dir_ + "/out"), "%b\nB\nc\n");
}
