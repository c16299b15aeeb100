// A CLI test fixture with the teacup stand-in: bin/ holds the real Tcl shell
// (through a link) and tests/fakes/teacup, and is the whole PATH; the
// stand-in's state lives in fake/ under the test's directory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "support/files.hpp"
#include "support/os.hpp"

class TeacupCliTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        for (const char* var : {"PATH", "USER", "USERNAME", "LOGNAME"}) saved_.emplace_back(var, os::getenv(var));
        make_directories(root() + "/bin");
        ASSERT_EQ(::symlink(test_tclsh().c_str(), tclsh().c_str()), 0);
        ASSERT_EQ(::symlink(source_path("tests/fakes/teacup").c_str(), teacup().c_str()), 0);
        ::setenv("PATH", (root() + "/bin").c_str(), 1);
        ::setenv("FAKE_TEACUP_HOME", (root() + "/fake").c_str(), 1);
        ::unsetenv("FAKE_TEACUP_BUILD");
        ::unsetenv("FAKE_TEACUP_FAIL");
    }
    void TearDown() override {
        for (const auto& [var, value] : saved_) {
            if (value.empty()) {
                ::unsetenv(var.c_str());
            } else {
                ::setenv(var.c_str(), value.c_str(), 1);
            }
        }
        ::unsetenv("FAKE_TEACUP_HOME");
        ::unsetenv("FAKE_TEACUP_FAIL");
        CliTest::TearDown();
    }

    std::string tclsh() const { return root() + "/bin/tclsh"; }
    std::string teacup() const { return root() + "/bin/teacup"; }
    // A path in the stand-in's state directory.
    std::string fake(const std::string& rel) const { return root() + "/fake/" + rel; }
    std::string appdata(const std::string& rel) const { return root() + "/appdata/" + rel; }

    // Makes `path` (default: the stand-in's own default) an existing default
    // repository holding the {name, version} packages.
    std::string repo(const std::vector<std::pair<std::string, std::string>>& packages = {}, std::string path = {}) {
        if (path.empty()) path = fake("repo");
        if (path != fake("repo")) writefile(fake("default"), path + "\n");
        make_directories(path);
        for (const auto& [name, version] : packages) writefile(path + "/package/" + name + "/" + version + "/tcl", "");
        return path;
    }
    // A package or basekit that install or get can fetch.
    void remote(const std::string& entity, const std::string& name, const std::string& version,
                const std::string& platform) {
        writefile(fake("remote/" + entity + "/" + name + "/" + version + "/" + platform), name + " " + version + "\n");
    }
    // "repo R shell S" or "shell S repo R": one side of a link.
    void link_record(const std::string& record) {
        std::string old = file_exists(fake("links")) ? readfile(fake("links")) : "";
        writefile(fake("links"), old + record + "\n");
    }
    void link_both(const std::string& teapot) {
        link_record("repo " + teapot + " shell " + tclsh());
        link_record("shell " + tclsh() + " repo " + teapot);
    }
    // The command lines that the stand-in ran, one Tcl list each.
    StringList log() {
        if (!file_exists(fake("log"))) return {};
        StringList lines = split(readfile(fake("log")), '\n');
        lines.pop_back();
        return lines;
    }
    void expect(const StringList& args, int status, const std::string& out) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, out);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};
