// The project file read through the cache of its calls: a later run gets the
// metadata that evaluating the script gives, and a changed file, a damaged
// cache or a failing script are evaluated again.
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/project/projectfile.hpp"
#include "common/stamps.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "test_support.hpp"

namespace {

class ProjectFileCache : public ::testing::Test {
protected:
    ScopedTempDir dir_;
    const std::string file_ = dir_ / "project.tavel";
    const std::string cache_ = dir_ / "projects.cache";

    // Writes the project file and waits until the cache may keep it.
    void Write(const std::string& text) {
        writefile(file_, text);
        ASSERT_TRUE(WaitForSettledStamp(file_));
    }

    std::string CacheText() { return readfile(cache_); }
};

TEST_F(ProjectFileCache, ACachedFileGivesWhatEvaluatingItGives) {
    const std::vector<std::string> scripts{
        "project demo 1.0 {A demo}\n",
        // Nested calls run first; substitutions, expansion and odd bytes
        // come through as the words the commands saw.
        "project demo 1.0 \"tabs\\tand \\u00e9 [provide inner]\"\n"
        "app a[provide x] -gui -exetype exe\napp {b}\n"
        "require Tcl 8.6- -local\nrequire {*}{foo 1.2}\n"
        "dist src-%platform {lib/*\n  docs/12:3 4}\n"
        "homepage \\\n  {}\nrequire \"with\\nnewline\" 1.0\n",
        "",
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script);
        ::unlink(cache_.c_str());
        Write(script);
        EXPECT_EQ(project::parse_file(file_, cache_).flat(), project::parse(script).flat());
        // One more call added to the kept ones shows that all of them were
        // read back, odd bytes and all, instead of the script being evaluated.
        std::string text = CacheText();
        ASSERT_FALSE(text.empty());
        writefile(cache_, text.insert(text.size() - 1, "2 8:homepage 4:mark\\n"));
        EXPECT_EQ(project::parse_file(file_, cache_).flat(), project::parse(script + "\nhomepage mark\n").flat());
    }
}

// Values leave Tcl as UTF-8 proper, read afresh and from the cache alike: a
// NUL is the byte 00, not Tcl's own C0 80.
TEST_F(ProjectFileCache, ValuesAreUtf8Proper) {
    const std::string expected = std::string("A") + '\0' + "B";
    Write("project demo 1.0 \"A\\u0000B\"\n");
    EXPECT_EQ(project::parse_file(file_, cache_).description, expected);
    EXPECT_EQ(project::parse_file(file_, cache_).description, expected);
}

TEST_F(ProjectFileCache, TheCacheIsUsedUntilTheFileChanges) {
    Write("project demo 1.0 {A demo}\n");
    project::parse_file(file_, cache_);
    // A different set of calls in the cache shows that the script is not run.
    std::string text = CacheText();
    size_t at = text.find("4:demo");
    ASSERT_NE(at, std::string::npos);
    writefile(cache_, text.replace(at, 6, "5:other"));
    EXPECT_EQ(project::parse_file(file_, cache_).project, "other");

    Write("project changed 1.0 {A demo}\n");
    EXPECT_EQ(project::parse_file(file_, cache_).project, "changed");
    EXPECT_EQ(project::parse_file(file_, cache_).project, "changed");
}

TEST_F(ProjectFileCache, DamagedOrFailingCallsAreEvaluatedAgain) {
    Write("project demo 1.0 {A demo}\n");
    project::parse_file(file_, cache_);
    const std::string good = CacheText();
    // Cut short, a length past the end, a call that fails, an unknown command.
    const std::vector<std::pair<std::string, std::string>> damage{
        {"4:demo 3:1.0 6:A demo\\n", "4:demo 3:1.0"},
        {"4:demo", "9999:demo"},
        {"3:1.0", "3:x.y"},
        {"7:project", "7:exec_me"},
    };
    for (const auto& [from, to] : damage) {
        SCOPED_TRACE(to);
        std::string text = good;
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        writefile(cache_, text.replace(at, from.size(), to));
        project::Metadata m = project::parse_file(file_, cache_);
        EXPECT_EQ(m.project, "demo");
        EXPECT_EQ(m.version, "1.0");
    }

    // A failing script is reported every time and leaves nothing behind.
    ::unlink(cache_.c_str());
    Write("project demo 1.0 {A demo}\nbogus\n");
    for (int i = 0; i < 2; ++i) {
        try {
            project::parse_file(file_, cache_);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.is(tier::k_fatal));
            EXPECT_EQ(e.message(), "Error in project.tavel: invalid command name \"bogus\"\n    at line 2: bogus");
        }
    }
    EXPECT_FALSE(is_regular_file(cache_));
}

}  // namespace
