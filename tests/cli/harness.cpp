#include "harness.hpp"

#include <dirent.h>
#include <pwd.h>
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

namespace {

// The tests that do not pass on the Tcl 9 shell yet, and why.  Each is skipped
// there, saying so; on the machine's shell every one of them runs.
const char* const k_tk86 =
    "Debian 12's tkcon and tklib are for Tk 8.6 (tkcon asks for Tk 8.4, which Tk 9 does not satisfy)";
const std::pair<const char*, const char*> k_pending_on_tcl9[] = {
    {"BuiltinPackagesTest.GuiProgramOfTcllibAndTklibPackagesBuildsWithoutADisplay", k_tk86},
    {"BuiltinSearchTest.TkPackagesNeedTheSameWithAndWithoutADisplay", k_tk86},
    {"MistakesTest.EachGetsItsMessageAndItsStatus", k_tk86},
    {"RunShellTest.ShellOpensTheRealTkconOnTheProject", k_tk86},
};

// The reason the running test is pending on the second shell, or nullptr.
const char* PendingOnSecondShell() {
    if (!second_shell()) return nullptr;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return nullptr;
    std::string suite = info->test_suite_name();
    std::string name = suite + "." + info->name();
    for (const auto& [pattern, why] : k_pending_on_tcl9)
        if (name == pattern || std::string(pattern) == suite + ".*") return why;
    return nullptr;
}

}  // namespace

std::string test_tclsh() {
    for (const char* name : {"tclsh", "tclsh9.0", "tclsh8.6"})
        if (std::string path = os::pathfind(name); !path.empty()) return path;
    return {};
}

std::string test_tcl_patchlevel() {
    static const std::string level = [] {
        proc::Result r = proc::run({.argv = {test_tclsh()},
                                    .in = proc::Input::Text,
                                    .in_text = "puts [info patchlevel]\n",
                                    .out = proc::Output::Capture,
                                    .err = proc::Errors::Capture});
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

std::string own_basekit_patchlevel() {
#ifdef TAVEL_TCL9_PATCHLEVEL
    if (starts_with(test_tcl_version(), "9.")) return TAVEL_TCL9_PATCHLEVEL;
#endif
    return TAVEL_TCL_PATCHLEVEL;
}

std::string own_windows_basekit_patchlevel() {
#ifdef TAVEL_WIN_TCL9_PATCHLEVEL
    if (starts_with(test_tcl_version(), "9.")) return TAVEL_WIN_TCL9_PATCHLEVEL;
#endif
#ifdef TAVEL_WIN_TCL_PATCHLEVEL
    return TAVEL_WIN_TCL_PATCHLEVEL;
#else
    return {};
#endif
}

std::string for_the_shell(const std::string& text) {
    const std::string xy = test_tcl_version();
    if (xy == "8.6") return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "8.6") == 0) {
            out += xy;
            i += 3;
        } else if (text.compare(i, 3, "8.5") == 0) {
            out += "8.6";
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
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
    // Skipped once the test has a directory of its own: what a derived
    // fixture's SetUp does next stays in there.
    if (const char* why = PendingOnSecondShell()) GTEST_SKIP() << "not yet on the Tcl 9 shell: it " << why;
}

void CliTest::TearDown() {
    os::cd(saved_cwd_);
    dir_.reset();
    shell_path_.reset();
}

RunResult CliTest::run(const StringList& argv) {
    proc::Result r =
        proc::run({.argv = argv, .in = proc::Input::Null, .out = proc::Output::Capture, .err = proc::Errors::Capture});
    RunResult out;
    out.status = r.started && r.signal == 0 ? r.exit_code : -1;
    out.out = r.out;
    out.err = r.err;
    return out;
}

std::optional<RunResult> CliTest::run_without_tcl_library(const StringList& argv) {
    static const bool allowed =
        ::access("/usr/bin/unshare", X_OK) == 0 && proc::run({.argv = {"/usr/bin/unshare", "-m", "/bin/true"},
                                                              .in = proc::Input::Null,
                                                              .out = proc::Output::Capture,
                                                              .err = proc::Errors::Capture})
                                                       .exited_ok();
    if (!allowed) {
        std::cerr << "note: no private mount namespace here; the run with Tcl's library hidden is left out\n";
        return std::nullopt;
    }
    std::string empty = root_ + "/empty-tcl-library";
    make_directories(empty);
    StringList command{"/usr/bin/unshare",
                       "-m",
                       "/bin/sh",
                       "-c",
                       "/bin/mount --bind \"$1\" /usr/share/tcltk && shift && exec /usr/bin/env -i \"$@\"",
                       "sh",
                       empty};
    command.insert(command.end(), argv.begin(), argv.end());
    return run(command);
}

std::optional<RunResult> CliTest::tavel_as_stranger(const StringList& args) {
    if (::geteuid() != 0 || !is_regular_file("/usr/bin/setpriv")) return std::nullopt;
    struct passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) return std::nullopt;
    const std::string home = root_ + "/stranger";
    make_directories(home);
    if (::chown(home.c_str(), pw->pw_uid, pw->pw_gid) != 0) return std::nullopt;
    ::chmod(root_.c_str(), 0755);
    if (shell_path_) ::chmod(shell_path_->path().c_str(), 0755);
    // The stranger must reach tavel and the Tcl shell: a checkout inside a
    // directory that only root may enter (a private temporary directory,
    // /root) arranges nothing.
    const StringList as_stranger{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    for (const std::string& program : {std::string(TAVEL_BINARY), test_tclsh()}) {
        StringList check = as_stranger;
        check.insert(check.end(), {"/usr/bin/test", "-x", program});
        if (program.empty() || run(check).status != 0) return std::nullopt;
    }
    StringList argv{"/usr/bin/setpriv",
                    "--reuid=nobody",
                    "--regid=nogroup",
                    "--clear-groups",
                    "/usr/bin/env",
                    "HOME=" + home,
                    "TAVEL_APP_DATA=" + home + "/appdata",
                    TAVEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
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
