// The add tool: a library package or an application added to an existing
// project, its one new line in project.tavel, and the refusals that leave the
// tree as it was.
#include "harness.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "support/files.hpp"
#include "support/os.hpp"

namespace {

// Every regular file below `dir` with its content.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out[std::filesystem::relative(e.path(), dir).string()] = readbytes(e.path().string());
    }
    return out;
}

// Every entry below `dir`, directories and links too.
StringList Entries(const std::string& dir) {
    StringList out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

StringList Names(const std::map<std::string, std::string>& files) {
    StringList out;
    for (const auto& [name, text] : files) out.push_back(name);
    return out;
}

class AddTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd("demo");
        proot_ = os::pwd();
        // The first run settles the loader, as any tool would.
        ASSERT_EQ(tavel({"info"}).status, 0);
    }
    std::string proot_;
};

}  // namespace

TEST_F(AddTest, APackageAddedToANewAppProjectPassesItsTests) {
    const std::string before = read("project.tavel");
    const auto files_before = Snapshot(proot_);

    RunResult r = tavel({"add", "package", "util"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Adding the package \"util\" to the project at " + proot_ + "/...\n\n");
    EXPECT_EQ(read("project.tavel"), before + "provide util\n");

    auto files = Snapshot(proot_);
    StringList added;
    for (const auto& name : Names(files))
        if (!files_before.count(name)) added.push_back(name);
    EXPECT_EQ(added, (StringList{"lib/util/pkgIndex.tcl", "lib/util/pkgModules.tcl", "lib/util/util.tcl",
                                 "test/util/all_tests.test", "test/util/util.test"}));
    // The package's tagged blocks carry its name and the project's version,
    // and its loader sources the module named after it.
    EXPECT_NE(files["lib/util/pkgIndex.tcl"].find("package ifneeded util 0.0a0 "), std::string::npos);
    EXPECT_NE(files["lib/util/pkgModules.tcl"].find("# -tavel-provide-begin DO NOT EDIT BY HAND\n"
                                                    "package provide util 0.0a0\n# -tavel-provide-end\n"),
              std::string::npos);
    EXPECT_NE(files["lib/util/pkgModules.tcl"].find("source -encoding utf-8 [file join $::util::library util.tcl]"),
              std::string::npos);
    // Nothing else was written but the project's metadata.
    for (const auto& [name, text] : files_before) {
        if (name == "project.tavel" || name == "lib/tavelinfo/tavelinfo.tcl") continue;
        EXPECT_EQ(files[name], text) << name;
    }
    EXPECT_NE(files["lib/tavelinfo/tavelinfo.tcl"].find(" provides util "), std::string::npos);

    r = tavel({"test", "util"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("all_tests.test:\tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n"), std::string::npos) << r.out;

    r = tavel({"info"});
    EXPECT_NE(r.out.find("Provided Libraries:\n    util(n)\n"), std::string::npos) << r.out;
    // Loaded by its index from the project's library path.
    write("use.tcl", "package require util\nutil::hello {x y}\n");
    r = tavel({"use.tcl"});
    EXPECT_EQ(r.out, "Hello, world!\nArgs: <x y>\n\n");
}

// An application added later is made from the very templates of a new
// application project.
TEST_F(AddTest, AnApplicationGetsTheFilesThatANewProjectWouldHave) {
    RunResult r = tavel({"add", "app", "tool"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(read("project.tavel"), "}\napp tool\n"));

    cd(root());
    make_directories("fresh");
    cd("fresh");
    ASSERT_EQ(tavel({"new", "app", "demo", "tool"}).status, 0);
    cd("demo");
    ASSERT_EQ(tavel({"info"}).status, 0);
    const auto added = Snapshot(proot_);
    const auto fresh = Snapshot(os::pwd());
    for (const std::string rel :
         {"bin/tool.tcl", "docs/man1/tool.manpage", "lib/app_tool/main.tcl", "lib/app_tool/pkgIndex.tcl",
          "lib/app_tool/pkgModules.tcl", "test/app_tool/all_tests.test", "test/app_tool/app_tool.test"}) {
        SCOPED_TRACE(rel);
        ASSERT_TRUE(added.count(rel));
        EXPECT_EQ(added.at(rel), fresh.at(rel));
    }
    struct stat st {};
    ASSERT_EQ(::stat((proot_ + "/bin/tool.tcl").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The information package knows the new application at once.
    r = run({test_tclsh(), proot_ + "/bin/tool.tcl", "a"});
    EXPECT_EQ(r.out, "demo 0.0a0\n\nArgs: <a>\n") << r.err;
}

TEST_F(AddTest, RefusalsWriteNothing) {
    make_directories("lib/taken");
    std::filesystem::create_symlink("nowhere", proot_ + "/test/dangling");
    struct Case {
        StringList args;
        std::string out;
        int status = 1;  // 2: a mistake in the command line
    };
    const Case cases[] = {
        {{"add", "package", "app_demo"}, "Cannot add the package \"app_demo\": lib/app_demo already exists.\n"},
        {{"add", "package", "taken"}, "Cannot add the package \"taken\": lib/taken already exists.\n"},
        {{"add", "package", "dangling"}, "Cannot add the package \"dangling\": test/dangling already exists.\n"},
        {{"add", "app", "demo"}, "The project already declares \"app demo\" in project.tavel.\n"},
        {{"add", "package", "tavelinfo"},
         "The package name \"tavelinfo\" is taken by the generated project-information package.\n"},
        {{"add", "package", "my-pkg"},
         "The name \"my-pkg\" cannot be used for a new package:\n"
         "its package, Tcl variables and man page need a name of letters,\n"
         "digits and underscores only, at most 200 of them.\n"},
        {{"add", "package", std::string(300, 'a')},
         "The name \"" + std::string(300, 'a') +
             "\" cannot be used for a new package:\n"
             "its package, Tcl variables and man page need a name of letters,\n"
             "digits and underscores only, at most 200 of them.\n"},
        {{"add", "app", "../x"},
         "Error in project.tavel: Input \"name\" contains illegal characters or whitespace: \"../x\"\n"},
        {{"add", "package", ""}, "Error in project.tavel: Input \"name\" requires a non-empty value.\n"},
        {{"add", "package"}, "Usage: tavel add package <package>\n", 2},
        {{"add", "app", "a", "b"}, "Usage: tavel add app <appname>\n", 2},
        {{"add", "packge", "x"},
         "Tavel cannot add a project element called \"packge\".\n"
         "Enter \"tavel add\" without any other arguments to see\n"
         "the elements it can add.\nDid you mean \"package\"?\n",
         2},
        {{"add", "tavelinfo", "x"},
         "Tavel cannot add a project element called \"tavelinfo\".\n"
         "Enter \"tavel add\" without any other arguments to see\n"
         "the elements it can add.\n",
         2},
    };
    const auto before = Snapshot(proot_);
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(Snapshot(proot_), before);
    }
    EXPECT_TRUE(is_directory(proot_ + "/lib/taken"));
}

// The one new line comes after the file as it is, in its own line ends; a
// file whose last line would swallow it is refused.
TEST_F(AddTest, TheProjectFileKeepsEverythingButGainsOneLine) {
    const std::string base =
        "project demo 0.0a0 {A demo}\r\nrequire Tcl " + test_tcl_version() + "\r\napp demo\r\n# the end";
    write_as_is("project.tavel", base);
    RunResult r = tavel({"add", "package", "util"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readbytes(proot_ + "/project.tavel"), base + "\r\nprovide util\r\n");

    const std::string continued =
        "project demo 0.0a0 {A demo}\nrequire Tcl " + test_tcl_version() + "\napp demo\n# goes on \\\n";
    write_as_is("project.tavel", continued);
    ASSERT_EQ(tavel({"info"}).status, 0);
    const auto before = Snapshot(proot_);
    r = tavel({"add", "package", "more"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot append \"provide more\" to project.tavel: its last line goes on into the next.\n");
    EXPECT_EQ(Snapshot(proot_), before);
}

TEST_F(AddTest, WithoutArgumentsListsTheElements) {
    RunResult r = tavel({"add"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, R"(Tavel can add the following project elements:


  Element  Arguments
  -------- ---------------------------------
  app      appname
  package  package

To add one, enter "tavel add <element> <name>" in the
project tree.

)");
}

// A library project has no information package until it has an application:
// the one added brings it, and runs at once.
using AddToALibraryProject = CliTest;

TEST_F(AddToALibraryProject, AnApplicationBringsTheInformationPackage) {
    ASSERT_EQ(tavel({"new", "lib", "mylib", "mylib"}).status, 0);
    cd("mylib");
    RunResult r = tavel({"add", "app", "tool"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(is_regular_file(os::pwd() + "/lib/tavelinfo/tavelinfo.tcl"));
    r = run({test_tclsh(), "bin/tool.tcl", "x"});
    EXPECT_EQ(r.out, "mylib 0.0a0\n\nArgs: <x>\n") << r.err;
}

// All or nothing: a write that fails half way takes back what the addition
// wrote, and the same command works once the cause is mended.
TEST_F(AddTest, AFailedWriteLeavesNothingBehind) {
    make_directories(root() + "/elsewhere");
    struct Case {
        StringList args;
        std::function<void()> block, mend;
        std::string first_line;
    };
    const Case cases[] = {
        // The application's loader is written before its man page, whose
        // directory is a link out of the tree.
        {{"add", "app", "tool"},
         [&] {
             std::filesystem::rename(proot_ + "/docs/man1", root() + "/man1.saved");
             std::filesystem::create_directory_symlink(root() + "/elsewhere", proot_ + "/docs/man1");
         },
         [&] {
             std::filesystem::remove(proot_ + "/docs/man1");
             std::filesystem::rename(root() + "/man1.saved", proot_ + "/docs/man1");
         },
         "Refusing to write \"" + root() + "/elsewhere/tool.manpage\": it leads outside the project tree"},
        // The package's code is written before its suite, where a file
        // stands in place of the test directory.
        {{"add", "package", "util"},
         [&] {
             std::filesystem::rename(proot_ + "/test", root() + "/test.saved");
             writefile(proot_ + "/test", "a file in the way\n");
         },
         [&] {
             std::filesystem::remove(proot_ + "/test");
             std::filesystem::rename(root() + "/test.saved", proot_ + "/test");
         },
         "Cannot add the package \"util\": couldn't create directory \"" + proot_ + "/test/util\": not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        c.block();
        const StringList before = Entries(proot_);
        const std::string project_file = read(proot_ + "/project.tavel");
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find("Unexpected error"), std::string::npos) << r.out;
        StringList lines = split(r.out, '\n');
        ASSERT_GE(lines.size(), 2u) << r.out;
        EXPECT_TRUE(starts_with(lines[1], c.first_line)) << r.out;
        EXPECT_EQ(Entries(proot_), before);
        EXPECT_EQ(Entries(root() + "/elsewhere"), StringList{});
        EXPECT_EQ(read(proot_ + "/project.tavel"), project_file);
        c.mend();
        r = tavel(c.args);
        EXPECT_EQ(r.status, 0) << r.out;
    }
}
