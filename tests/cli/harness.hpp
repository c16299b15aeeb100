// Runs the built tavel binary in a fresh temporary directory with its own HOME
// and TAVEL_APP_DATA, and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/text.hpp"

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error (tavel itself writes nothing there)
};

// A test fixture whose test runs inside its own temporary directory.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs tavel with `args` in the current directory (initially root()).
    RunResult tavel(const StringList& args);
    // Runs any program in the current directory.
    RunResult run(const StringList& argv);
    // Runs a program with an empty environment and the machine's Tcl library
    // (/usr/share/tcltk) hidden behind an empty directory, in a private mount
    // namespace; where this machine allows none, nothing runs and a note says
    // so on standard error.
    std::optional<RunResult> run_without_tcl_library(const StringList& argv);
    // Runs tavel with `args` in the current directory as the unprivileged
    // user "nobody", whose home and per-user data lie in a directory of its
    // own while the test's files stay root's (so a tree is one it may read
    // but not write); where that cannot be arranged, nothing runs.
    std::optional<RunResult> tavel_as_stranger(const StringList& args);
    // Writes a file below the current directory (parents created).  On the
    // second shell a project.tavel that states no `require Tcl` gets one for
    // that shell's Tcl.
    void write(const std::string& path, const std::string& text);
    // Writes it as it stands on either shell.
    void write_as_is(const std::string& path, const std::string& text);
    std::string read(const std::string& path);
    void cd(const std::string& dir);

    const std::string& root() const { return root_; }

private:
    std::optional<TempDir> dir_;
    std::optional<TempDir> shell_path_;  // the second shell's search path, outside the test's directory
    std::string root_;
    std::string saved_cwd_;
};

// Path of a file in the source tree (fixtures, fakes).
std::string source_path(const std::string& rel);

// The Tcl shell that these tests run on.  The tests run once on the machine's
// search path and, where the build knows a second shell (TAVEL_TEST_TCLSH,
// set by ctest for the tests labelled tcl90), once more on a search path
// whose only Tcl shells are that one and its wish: every test's PATH is
// then a directory of links to the machine's programs, Tcl's left out.
// The first of tclsh, tclsh9.0 and tclsh8.6 on the search path, as tavel
// looks for them; "" when there is none.
std::string test_tclsh();
// That shell's patch level ("8.6.13", "9.0.1"), asked once.
std::string test_tcl_patchlevel();
// Its major and minor version ("8.6", "9.0").
std::string test_tcl_version();
// Whether the tests run on a second shell (the tcl90 run).
bool second_shell();
// The patch level of tavel's own basekits for that shell's Tcl, for this
// platform and for Windows.
std::string own_basekit_patchlevel();
std::string own_windows_basekit_patchlevel();
// `text` written for Tcl 8.6 made to fit the shell that the tests run on: on
// another Tcl, the version 8.6 in it ("8.6.10", "base-tcl8.6-thread") is
// that Tcl's, and 8.5, which stands for a Tcl other than the shell's, is 8.6.
std::string for_the_shell(const std::string& text);
// Makes `dir` a search path whose only Tcl shells are `tclsh` and its wish,
// with every other program of the machine's search path; returns it.
std::string only_shell_path(const std::string& dir, const std::string& tclsh);
