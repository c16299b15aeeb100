#include "support/treewalk.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/files.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

using Skips = std::map<std::string, TreeWalk::Skip>;

// A walk of `rel` below `base` inside `fence`, with what it left out.
struct Walked {
    std::vector<std::string> files;
    Skips skipped;
};

Walked Walk(const std::string& base, const std::string& fence, const std::string& rel, bool skip_dot_names = false) {
    TreeWalk walk(base, fence, skip_dot_names);
    Walked w;
    walk.add(rel, [&](const std::string& name, TreeWalk::Skip why) { w.skipped[name] = why; });
    w.files = walk.files();
    return w;
}

// base/lib, the walked directory, with links that lead into it, out of it
// (into base beside it, and out of base), nowhere and round in circles.
class TreeWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = dir_ / "base";
        lib_ = base_ + "/lib";
        for (const char* d : {"lib/sub/deep", "other"}) make_directories(base_ + "/" + d);
        make_directories(dir_ / "outside");
        for (const char* f : {"lib/a2.tcl", "lib/a10.tcl", "lib/B.tcl", "lib/.hidden.tcl", "lib/sub/x.tcl",
                              "lib/sub/deep/y.tcl", "other/o.tcl"})
            writefile(base_ + "/" + f, "# " + std::string(f) + "\n");
        writefile(dir_ / "outside/z.tcl", "# z\n");
        fs::create_symlink("a2.tcl", lib_ + "/same.tcl");             // a file inside, under a name of its own
        fs::create_symlink("sub/deep", lib_ + "/deeplink");           // a directory inside
        fs::create_symlink("../other", lib_ + "/toother");            // inside base, outside the fence
        fs::create_symlink(dir_ / "outside/z.tcl", lib_ + "/z.tcl");  // out of the tree
        fs::create_symlink("missing.tcl", lib_ + "/broken.tcl");
        fs::create_symlink(".", lib_ + "/self");  // loops
        fs::create_symlink("../..", lib_ + "/sub/deep/up");
        ASSERT_EQ(::mkfifo((lib_ + "/pipe").c_str(), 0600), 0);
    }

    ScopedTempDir dir_;
    std::string base_, lib_;
};

TEST_F(TreeWalkTest, TakesWhatTheFenceHoldsOnceInDictionaryOrder) {
    Walked w = Walk(base_, lib_, "lib");
    // Dictionary order (a2 before a10, case folded), a directory reached
    // twice walked once, under the name that comes first: deeplink before sub.
    EXPECT_EQ(w.files, (std::vector<std::string>{"lib/.hidden.tcl", "lib/a2.tcl", "lib/a10.tcl", "lib/B.tcl",
                                                 "lib/deeplink/y.tcl", "lib/same.tcl", "lib/sub/x.tcl"}));
    EXPECT_EQ(w.skipped, (Skips{{"lib/broken.tcl", TreeWalk::Skip::Broken},
                                {"lib/pipe", TreeWalk::Skip::Special},
                                {"lib/toother", TreeWalk::Skip::Outside},
                                {"lib/z.tcl", TreeWalk::Skip::Outside}}));
}

TEST_F(TreeWalkTest, TheFenceNotTheBaseDecides) {
    // With all of base as the fence, the link beside lib counts; the one out
    // of base still does not.
    Walked w = Walk(base_, base_, "lib");
    EXPECT_NE(std::find(w.files.begin(), w.files.end(), "lib/toother/o.tcl"), w.files.end());
    EXPECT_EQ(w.skipped.count("lib/toother"), 0u);
    EXPECT_EQ(w.skipped.at("lib/z.tcl"), TreeWalk::Skip::Outside);
    // A fence given through a link is the directory it leads to.
    fs::create_symlink(lib_, dir_ / "liblink");
    EXPECT_EQ(Walk(base_, dir_ / "liblink", "lib").files, Walk(base_, lib_, "lib").files);
}

TEST_F(TreeWalkTest, DotNamesAndRepeatedAdds) {
    TreeWalk walk(base_, lib_, true);
    walk.add("lib/sub/x.tcl");
    walk.add("lib/sub/x.tcl");    // taken already
    walk.add("lib/.hidden.tcl");  // named itself, a dot name is taken
    walk.add("lib/nothing.tcl");  // missing: nothing, no report
    EXPECT_EQ(walk.files(), (std::vector<std::string>{"lib/sub/x.tcl", "lib/.hidden.tcl"}));
    // Below a walked path they are left out, unreported.
    Walked w = Walk(base_, lib_, "lib", true);
    EXPECT_EQ(w.files, (std::vector<std::string>{"lib/a2.tcl", "lib/a10.tcl", "lib/B.tcl", "lib/deeplink/y.tcl",
                                                 "lib/same.tcl", "lib/sub/x.tcl"}));
    EXPECT_EQ(w.skipped.size(), 4u);
}

TEST_F(TreeWalkTest, AWalkedPathThatLeadsOutIsTold) {
    Walked out = Walk(base_, lib_, "other");
    EXPECT_TRUE(out.files.empty());
    EXPECT_EQ(out.skipped, (Skips{{"other", TreeWalk::Skip::Outside}}));
    // A path that climbs out with ".." is judged by where it leads.
    Walked up = Walk(base_, lib_, "lib/../other/o.tcl");
    EXPECT_TRUE(up.files.empty());
    EXPECT_EQ(up.skipped.size(), 1u);
}

// A directory that cannot be read is told, not passed over in silence.  Root
// reads every directory, so the walk runs in a child that is nobody.
TEST_F(TreeWalkTest, AnUnreadableDirectoryIsTold) {
    make_directories(lib_ + "/locked/inner");
    writefile(lib_ + "/locked/inner/secret.tcl", "# secret\n");
    ::chmod((lib_ + "/locked").c_str(), 0333);  // enterable, not listable
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            for (const std::string& d : {dir_.path(), base_, lib_}) ::chmod(d.c_str(), 0755);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        }
        if (::access(lib_.c_str(), R_OK | X_OK) != 0) ::_exit(4);
        Walked w = Walk(base_, lib_, "lib/locked");
        bool told = w.skipped == Skips{{"lib/locked", TreeWalk::Skip::Unreadable}};
        ::_exit(told && w.files.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod((lib_ + "/locked").c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not told; 3, 4: nobody cannot get there";
}

}  // namespace
