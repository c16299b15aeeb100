// The files that tavel generates or rewrites on its own in a project tree (the
// project-information package, the loaders and package files, formatted
// pages) are written only inside the tree and only as regular files: a tree
// may be someone else's clone, with links planted in it.
#include "harness.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.hpp"

namespace {

class GeneratedFilesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write("proj/project.tavel", "project demo 1.0 First\napp demo\n");
        cd("proj");
        top = root() + "/proj";
        ASSERT_EQ(tavel({"info"}).status, 0);
    }
    // Puts a link to `target` in place of the tree's file `rel`.
    void plant(const std::string& rel, const std::string& target) {
        std::filesystem::remove(top + "/" + rel);
        std::filesystem::create_symlink(target, top + "/" + rel);
    }
    std::string top;
};

}  // namespace

TEST_F(GeneratedFilesTest, TheInformationPackageIsNotWrittenThroughALinkOutOfTheTree) {
    const std::string info = top + "/lib/tavelinfo/tavelinfo.tcl";
    write(root() + "/home/.bashrc", "alias ll='ls -l'\n");
    ASSERT_EQ(::mkfifo((root() + "/outside.fifo").c_str(), 0644), 0);
    struct Case {
        std::string target, resolved;
    };
    std::vector<Case> cases = {
        {root() + "/home/.bashrc", root() + "/home/.bashrc"},
        {"../../../outside.fifo", root() + "/outside.fifo"},
    };
    // A device node of the test's own stands in for /dev/zero.
    if (::mknod((root() + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0)
        cases.push_back({root() + "/zero", root() + "/zero"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        plant("lib/tavelinfo/tavelinfo.tcl", c.target);
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Refusing to write \"" + info + "\": it leads outside the project tree, to \"" + c.resolved +
                             "\".\n");
    }
    EXPECT_EQ(read(root() + "/home/.bashrc"), "alias ll='ls -l'\n");
    EXPECT_TRUE(std::filesystem::is_fifo(root() + "/outside.fifo"));
    if (cases.size() == 3) EXPECT_TRUE(std::filesystem::is_character_file(root() + "/zero"));

    // A pipe inside the tree is no file to write either; a link that stays
    // inside is written through.
    std::filesystem::remove(info);
    ASSERT_EQ(::mkfifo(info.c_str(), 0644), 0);
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Refusing to write \"" + info + "\": it is not a regular file.\n");
    write("shared/info.tcl", "");
    plant("lib/tavelinfo/tavelinfo.tcl", "../../shared/info.tcl");
    r = tavel({"info"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read("shared/info.tcl").find("namespace eval ::tavelinfo"), std::string::npos);
}

TEST_F(GeneratedFilesTest, AFormattedPageIsNotWrittenThroughALinkOutOfTheTree) {
    write("docs/guide.taveldoc", "A guide.");
    write(root() + "/outside.html", "someone else's page\n");
    plant("docs/guide.html", root() + "/outside.html");
    RunResult r = tavel({"docs", "docs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Refusing to write \"" + top + "/docs/guide.html\": it leads outside the project tree, to \"" +
                         root() + "/outside.html\".\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read(root() + "/outside.html"), "someone else's page\n");
}

// The loader's tagged block is kept in step only where the loader lives in
// the tree.
TEST_F(GeneratedFilesTest, ALoaderOutsideTheTreeIsNotRewritten) {
    const std::string loader = "# -tavel-tcl-begin\npackage require Tcl 8.0\n# -tavel-tcl-end\n";
    write(root() + "/elsewhere.tcl", loader);
    make_directories(top + "/bin");
    plant("bin/demo.tcl", root() + "/elsewhere.tcl");
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Refusing to write \"" + top + "/bin/demo.tcl\": it leads outside the project tree, to \"" +
                         root() + "/elsewhere.tcl\".\n");
    EXPECT_EQ(read(root() + "/elsewhere.tcl"), loader);
}
