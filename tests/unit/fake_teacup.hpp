// A unit-test fixture with the teacup stand-in: bin/tclsh (the real shell)
// and bin/teacup (tests/fakes/teacup) on an otherwise empty PATH, its own
// TAVEL_APP_DATA, and the stand-in's state in fake/.  Captured() gives what a
// piece of work prints, the output of its children included.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/packages/env.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "test_support.hpp"

class TeacupTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* var :
             {"PATH", "HOME", "TAVEL_APP_DATA", "FAKE_TEACUP_HOME", "FAKE_TEACUP_BUILD", "FAKE_TEACUP_FAIL"})
            saved_[var] = os::getenv(var);
        std::string real_tclsh = os::pathfind("tclsh");
        make_directories(dir_ / "bin");
        make_directories(dir_ / "home");
        EXPECT_EQ(::symlink(real_tclsh.c_str(), (dir_ / "bin/tclsh").c_str()), 0);
        EXPECT_EQ(
            ::symlink((std::string(TAVEL_SOURCE_DIR) + "/tests/fakes/teacup").c_str(), (dir_ / "bin/teacup").c_str()),
            0);
        os::setenv("PATH", dir_ / "bin");
        os::setenv("HOME", dir_ / "home");
        os::setenv("TAVEL_APP_DATA", dir_ / "appdata");
        os::setenv("FAKE_TEACUP_HOME", dir_ / "fake");
        ::unsetenv("FAKE_TEACUP_BUILD");
        ::unsetenv("FAKE_TEACUP_FAIL");
        env::reset();
    }
    void TearDown() override {
        env::reset();
        for (const auto& [var, value] : saved_) {
            if (value.empty()) {
                ::unsetenv(var.c_str());
            } else {
                os::setenv(var, value);
            }
        }
    }

    // The default repository, created (with teapot.fake) and holding the
    // packages given as {name, version} pairs.
    std::string repo(const std::vector<std::pair<std::string, std::string>>& packages = {}) {
        for (const auto& [name, version] : packages)
            writefile(dir_ / ("fake/repo/package/" + name + "/" + version + "/tcl"), "");
        make_directories(dir_ / "fake/repo");
        return dir_ / "fake/repo";
    }
    void link_record(const std::string& record) {
        std::string file = dir_ / "fake/links";
        std::string old = file_exists(file) ? readfile(file) : "";
        writefile(file, old + record + "\n");
    }
    // The command lines the stand-in was started with, without the program.
    StringList log() {
        std::string file = dir_ / "fake/log";
        if (!file_exists(file)) return {};
        StringList lines = split(readfile(file), '\n');
        lines.pop_back();
        return lines;
    }
    std::string tclsh() { return dir_ / "bin/tclsh"; }

    ScopedTempDir dir_;

private:
    std::map<std::string, std::string> saved_;
};

// What `work` prints, its children included; an error passes on after the
// capture ends.
inline std::string Captured(const std::function<void()>& work) {
    ::testing::internal::CaptureStdout();
    try {
        work();
    } catch (...) {
        flush_output();
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    flush_output();
    return ::testing::internal::GetCapturedStdout();
}
