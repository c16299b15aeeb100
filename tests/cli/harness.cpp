#include "harness.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "support/files.hpp"
#include "support/os.hpp"
#include "support/process.hpp"

namespace {
std::string SecondShellPath(const std::string& dir, const std::string& tclsh);
}  // namespace

std::string only_shell_path(const std::string& dir, const std::string& tclsh) {
    make_directories(dir);
    return SecondShellPath(dir, tclsh);
}

namespace {

// The search path of the run on a second shell: links to every program on
// the machine's path but its Tcl shells and wishes, and the second shell's
// tclsh and wish.
std::string SecondShellPath(const std::string& dir, const std::string& tclsh) {
    auto link = [&](const std::string& target, const std::string& name) {
        std::string at = dir + "/" + name;
        return ::symlink(target.c_str(), at.c_str()) == 0;
    };
    std::string shells = file_dirname(tclsh);
    std::string tail = file_tail(tclsh);
    link(tclsh, tail);
    std::string wish = "wish" + tail.substr(std::string("tclsh").size());
    if (is_regular_file(shells + "/" + wish)) link(shells + "/" + wish, wish);
    for (const auto& bindir : split(os::getenv("PATH"), ':')) {
        if (bindir.empty()) continue;
        DIR* d = ::opendir(bindir.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || starts_with(name, "tclsh") || starts_with(name, "wish")) continue;
            link(bindir + "/" + name, name);  // the first on the path wins, as it does there
        }
        ::closedir(d);
    }
    return dir;
}

}  // namespace

bool second_shell() { return !os::getenv("TAVEL_TEST_TCLSH").empty(); }

std::string test_tclsh() {
    for (const char* name : {"tclsh", "tclsh9.0", "tclsh8.6"})
        if (std::string path = os::pathfind(name); !path.empty()) return path;
    return {};
}

std::string test_tcl_patchlevel() {
    static const std::string level = [] {
        proc::Result r = proc::run({.argv = {test_tclsh()}, .in = proc::Input::Text, .in_text = "puts [info patchlevel]\n",
                                    .out = proc::Output::Capture, .err = proc::Errors::Capture});
        return trim(r.out);
    }();
    return level;
}

std::string test_tcl_version() {
    std::string level = test_tcl_patchlevel();
    size_t first = level.find('.');
    size_t second = first == std::string::npos ? first : level.find('.', first + 1);
    return level.substr(0, second);
}

void CliTest::SetUp() {
    saved_cwd_ = os::pwd();
    dir_.emplace("tavel-cli", "/tmp");
    root_ = dir_->path();
    static const std::string machine_path = os::getenv("PATH");
    if (second_shell()) {
        ::setenv("PATH", machine_path.c_str(), 1);
        shell_path_.emplace("tavel-cli-path", "/tmp");
        ::setenv("PATH", SecondShellPath(shell_path_->path(), os::getenv("TAVEL_TEST_TCLSH")).c_str(), 1);
    }
    make_directories(root_ + "/home");
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::setenv("TAVEL_APP_DATA", (root_ + "/appdata").c_str(), 1);
    ::unsetenv("TCLLIBPATH");
    // A report asked for around the test run is none of these runs' business.
    ::unsetenv("TAVEL_TEST_REPORT");
    // tavel's own basekits lie beside the binary; a test sees them only
    // where it points TAVEL_BASEKIT_DIR at them.
    ::setenv("TAVEL_BASEKIT_DIR", (root_ + "/own-basekits").c_str(), 1);
    os::cd(root_);
}

void CliTest::TearDown() {
    os::cd(saved_cwd_);
    dir_.reset();
    shell_path_.reset();
}

RunResult CliTest::run(const StringList& argv) {
    proc::Result r = proc::run({.argv = argv, .in = proc::Input::Null, .out = proc::Output::Capture, .err = proc::Errors::Capture});
    RunResult out;
    out.status = r.started && r.signal == 0 ? r.exit_code : -1;
    out.out = r.out;
    out.err = r.err;
    return out;
}

std::optional<RunResult> CliTest::run_without_tcl_library(const StringList& argv) {
    static const bool allowed = ::access("/usr/bin/unshare", X_OK) == 0 &&
                                proc::run({.argv = {"/usr/bin/unshare", "-m", "/bin/true"}, .in = proc::Input::Null,
                                           .out = proc::Output::Capture, .err = proc::Errors::Capture})
                                    .exited_ok();
    if (!allowed) {
        std::cerr << "note: no private mount namespace here; the run with Tcl's library hidden is left out\n";
        return std::nullopt;
    }
    std::string empty = root_ + "/empty-tcl-library";
    make_directories(empty);
    StringList command{"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                       "/bin/mount --bind \"$1\" /usr/share/tcltk && shift && exec /usr/bin/env -i \"$@\"", "sh",
                       empty};
    command.insert(command.end(), argv.begin(), argv.end());
    return run(command);
}

RunResult CliTest::tavel(const StringList& args) {
    StringList argv{TAVEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// On the second shell a test's project states the Tcl it is run on where it
// states none: the same project for either shell, rather than one that
// requires the default 8.6 and is warned about on Tcl 9.
std::string ForTheShell(const std::string& path, const std::string& text) {
    if (!second_shell() || file_tail(path) != "project.tavel") return text;
    for (const auto& line : split(text, '\n')) {
        StringList words = split(trim(line), ' ');
        if (words.size() > 1 && words[0] == "require" && words[1] == "Tcl") return text;
    }
    return text + (text.empty() || text.back() == '\n' ? "" : "\n") + "require Tcl " + test_tcl_version() + "\n";
}

void CliTest::write(const std::string& path, const std::string& text) { writefile(path, ForTheShell(path, text)); }

void CliTest::write_as_is(const std::string& path, const std::string& text) { writefile(path, text); }

std::string CliTest::read(const std::string& path) { return readfile(path); }

void CliTest::cd(const std::string& dir) { os::cd(dir); }

std::string source_path(const std::string& rel) { return std::string(TAVEL_SOURCE_DIR) + "/" + rel; }
