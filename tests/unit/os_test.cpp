// Operating-system services and child processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>

#include "../tools/processes.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

class OsTest : public ::testing::Test {
protected:
    void SetUp() override { saved_path_ = os::getenv("PATH"); }
    void TearDown() override { os::setenv("PATH", saved_path_); }
    ScopedTempDir tmp_;
    std::string dir_ = tmp_.path();
    std::string saved_path_;
};

}  // namespace

TEST(OsFlavor, ByHostName) {
    EXPECT_EQ(os::flavor_of("Linux"), "linux");
    EXPECT_EQ(os::flavor_of("FreeBSD"), "linux");
    EXPECT_EQ(os::flavor_of("Darwin"), "osx");
    EXPECT_EQ(os::flavor_of("darwin"), "linux");
    EXPECT_EQ(os::flavor_of("Windows NT"), "windows");
    EXPECT_EQ(os::flavors(), (std::vector<std::string>{"linux", "osx", "windows"}));
    EXPECT_EQ(os::exefile("teacup"), "teacup");
}

TEST_F(OsTest, PathfindSkipsDirectoriesAndIgnoresPermissions) {
    make_directories(dir_ + "/a/tclsh");
    writefile(dir_ + "/b/tclsh", "not executable");
    os::setenv("PATH", dir_ + "/a:" + dir_ + "/b");
    EXPECT_EQ(os::pathfind("tclsh"), dir_ + "/b/tclsh");
    os::setenv("PATH", "");
    EXPECT_EQ(os::pathfind("tclsh"), "");
    ::unsetenv("PATH");
    EXPECT_EQ(os::pathfind("tclsh"), "");
}

TEST_F(OsTest, PathfindGivesTheNormalFormWhateverTheSlashesOfPath) {
    writefile(dir_ + "/b/tclsh", "");
    writefile(dir_ + "/b/sub/wish", "");
    os::setenv("PATH", dir_ + "/none//:" + dir_ + "//b/");
    EXPECT_EQ(os::pathfind("tclsh"), dir_ + "/b/tclsh");
    EXPECT_EQ(os::pathfind("sub/wish"), dir_ + "/b/sub/wish");
    EXPECT_EQ(os::pathfind("wish"), "");
}

TEST_F(OsTest, NormalFormResolvesAllButTheLastLink) {
    make_directories(dir_ + "/real/sub");
    writefile(dir_ + "/real/sub/f", "x");
    ASSERT_EQ(::symlink((dir_ + "/real").c_str(), (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "/real/sub/f").c_str(), (dir_ + "/flink").c_str()), 0);
    std::string real = os::normalize(dir_);  // /tmp itself may be a link
    EXPECT_EQ(os::normalize(dir_ + "/link/sub/./x/../f"), real + "/real/sub/f");
    EXPECT_EQ(os::normalize(dir_ + "/link"), real + "/link");
    EXPECT_EQ(os::normalize(dir_ + "/link/"), real + "/link");
    EXPECT_EQ(os::normalize(dir_ + "/real/sub/."), real + "/real/sub");
    EXPECT_EQ(os::normalize("/"), "/");
    EXPECT_EQ(os::normalize("~/x"), os::normalize(os::getenv("HOME")) + "/x");

    EXPECT_TRUE(os::pathequal(dir_ + "/flink", dir_ + "/real/sub/f"));
    EXPECT_TRUE(os::pathequal(dir_ + "/real", dir_ + "/real/."));
    EXPECT_FALSE(os::pathequal(dir_ + "/real/sub/f", dir_ + "/real/sub"));
    ASSERT_EQ(::symlink((dir_ + "/flink").c_str(), (dir_ + "/flink2").c_str()), 0);
    EXPECT_FALSE(os::pathequal(dir_ + "/flink2", dir_ + "/real/sub/f"));
}

// "." and ".." go before links are resolved, so the last component that is left
// keeps its name; ".." right after a link climbs from where the link leads,
// with the links on the way there resolved too.  Tcl's "file normalize" gives
// the same answers.
TEST_F(OsTest, NormalFormTakesOutDotsBeforeChoosingTheLastComponent) {
    make_directories(dir_ + "/real/sub");
    writefile(dir_ + "/real/sub/f", "x");
    ASSERT_EQ(::symlink("real", (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "/real/sub").c_str(), (dir_ + "/abs").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir_ + "/real/rel").c_str()), 0);
    make_directories(dir_ + "/nm/deep/real1");
    writefile(dir_ + "/nm/deep/x/s.tcl", "x");
    ASSERT_EQ(::symlink((dir_ + "/nm/deep/real1").c_str(), (dir_ + "/nm/L1").c_str()), 0);
    ASSERT_EQ(::symlink("../x/y", (dir_ + "/nm/deep/real1/L2").c_str()), 0);
    std::string d = os::normalize(dir_);
    const std::pair<std::string, std::string> cases[] = {
        {"link/.", "link"},
        {"link/sub/..", "link"},
        {"link/sub/./.", "real/sub"},
        {"abs/.", "abs"},
        {"abs/..", "real"},
        {"abs/./f/..", "abs"},
        {"abs/f", "real/sub/f"},
        {"missing/../link", "link"},
        {"missing/x/..", "missing"},
        {"link/rel/..", "link"},
        {"link/rel/f/..", "real/rel"},
        {"nm/L1/..", "nm/deep"},
        {"nm/L1/L2/..", "nm/deep/x"},
        {"nm/L1/L2/../s.tcl", "nm/deep/x/s.tcl"},
    };
    std::string script;
    for (const auto& [rel, expected] : cases) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(os::normalize(dir_ + "/" + rel), d + "/" + expected);
        script += "puts [file normalize {" + dir_ + "/" + rel + "}]\n";
    }
    EXPECT_EQ(os::normalize("/.."), "/");
    EXPECT_EQ(os::normalize("//"), "/");

    if (os::pathfind("tclsh").empty()) GTEST_SKIP() << "no tclsh";
    writefile(dir_ + "/normalize.tcl", script);
    StringList tcl_says = split(proc::capture({"tclsh", dir_ + "/normalize.tcl"}), '\n');
    ASSERT_EQ(tcl_says.size(), std::size(cases));
    for (size_t i = 0; i < tcl_says.size(); ++i) EXPECT_EQ(tcl_says[i], d + "/" + cases[i].second) << cases[i].first;
}

// Where Tcl takes a link's text apart by text alone, the normal form follows
// the file system: it names the directory that the path itself reaches.
TEST_F(OsTest, NormalFormClimbsThroughTheDotsInsideALink) {
    make_directories(dir_ + "/e/d");
    make_directories(dir_ + "/e/x");
    make_directories(dir_ + "/q/w");
    ASSERT_EQ(::symlink("../x", (dir_ + "/e/d/L").c_str()), 0);
    ASSERT_EQ(::symlink("w/.", (dir_ + "/q/wdot").c_str()), 0);
    ASSERT_EQ(::symlink("../..", (dir_ + "/q/w/up2").c_str()), 0);
    // Links whose ".." climbs back into themselves must end, not loop.
    ASSERT_EQ(::symlink("a/..", (dir_ + "/a").c_str()), 0);
    ASSERT_EQ(::symlink("b/../b/../b/..", (dir_ + "/b").c_str()), 0);
    std::string d = os::normalize(dir_);
    const std::pair<std::string, std::string> cases[] = {
        {"e/d/L/..", d + "/e"},
        {"e/d/L/../..", d},
        {"q/wdot/..", d + "/q"},
        {"q/w/up2/..", file_dirname(d)},
    };
    for (const auto& [rel, expected] : cases) {
        SCOPED_TRACE(rel);
        std::string got = os::normalize(dir_ + "/" + rel);
        EXPECT_EQ(got, expected);
        char real[PATH_MAX];
        ASSERT_NE(::realpath((dir_ + "/" + rel).c_str(), real), nullptr);
        EXPECT_EQ(got, real);
    }
    os::normalize(dir_ + "/a/..");
    os::normalize(dir_ + "/b/../b/..");
}

// Below a directory's real path, normal forms come from looking up only the
// parts, and they are the ones that normalize gives the whole path.
TEST_F(OsTest, NormalFormBelowARealDirectoryIsTheWholePathsNormalForm) {
    char buf[PATH_MAX];
    ASSERT_NE(::realpath(dir_.c_str(), buf), nullptr);
    const std::string real = buf;
    make_directories(dir_ + "/lib/pkg");
    make_directories(dir_ + "/other");
    writefile(dir_ + "/lib/pkg/f", "x");
    ASSERT_EQ(::symlink((dir_ + "/other").c_str(), (dir_ + "/lib/link").c_str()), 0);
    ASSERT_EQ(::symlink("pkg/f", (dir_ + "/lib/flink").c_str()), 0);
    const StringList cases[] = {
        {},
        {"lib"},
        {"lib", "pkg", "f"},
        {"lib/pkg", "f"},
        {"lib//pkg/", "f"},
        {"lib", "link", "g"},          // a link on the way
        {"lib", "flink"},              // a link at the end keeps its name
        {"lib", "missing", "x", "y"},  // nothing past a missing name resolves
        {"lib", "pkg", "f", "x"},      // nor past a file
        {"lib", "..", "other", "z"},
        {"lib", "./pkg"},
        {"lib", "/abs", "q"},
    };
    for (const auto& parts : cases) {
        SCOPED_TRACE(join(parts, " "));
        StringList all{real};
        all.insert(all.end(), parts.begin(), parts.end());
        EXPECT_EQ(os::normalize_in(real, parts), os::normalize(file_join(all)));
    }
    EXPECT_EQ(os::normalize_in(real, {"lib", "link", "g"}), real + "/other/g");
    EXPECT_EQ(os::normalize_in("/", {"a", "b"}), os::normalize("/a/b"));
}

TEST(OsUser, UsernameFallsBack) {
    std::string user = os::getenv("USER"), username = os::getenv("USERNAME"), logname = os::getenv("LOGNAME");
    os::setenv("USER", "");
    os::setenv("USERNAME", "fred");
    EXPECT_EQ(os::username(), "fred");
    os::setenv("USERNAME", "");
    os::setenv("LOGNAME", "");
    EXPECT_EQ(os::username(), "");
    os::setenv("USER", user);
    os::setenv("USERNAME", username);
    os::setenv("LOGNAME", logname);
}

TEST_F(OsTest, SetExecutableAddsOwnerExecute) {
    std::string f = dir_ + "/script";
    writefile(f, "#!/bin/sh\n");
    ::chmod(f.c_str(), 0640);
    os::setexecutable(f);
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0740u);
    EXPECT_THROW(os::setexecutable(dir_ + "/missing"), Error);
}

// The error code names the errno that really occurred, as Tcl's POSIX codes do.
TEST_F(OsTest, SystemErrorsCarryTheirOwnErrnoName) {
    std::string f = dir_ + "/plain";
    writefile(f, "#!/bin/sh\n");
    ::chmod(f.c_str(), 0644);
    struct Case {
        std::function<void()> work;
        std::vector<std::string> code;
        std::string message;
    };
    const Case cases[] = {
        {[&] { os::cd(f); },
         {"POSIX", "ENOTDIR", "not a directory"},
         "couldn't change working directory to \"" + f + "\": not a directory"},
        {[&] { os::setexecutable(f + "/x"); },
         {"POSIX", "ENOTDIR", "not a directory"},
         "could not set permissions for file \"" + f + "/x\": not a directory"},
        {[&] { os::setexecutable(dir_ + "/missing"); },
         {"POSIX", "ENOENT", "no such file or directory"},
         "could not set permissions for file \"" + dir_ + "/missing\": no such file or directory"},
        {[&] { proc::capture({f}); },
         {"POSIX", "EACCES", "permission denied"},
         "couldn't execute \"" + f + "\": permission denied"},
        {[&] { proc::passthrough({dir_ + "/missing"}); },
         {"POSIX", "ENOENT", "no such file or directory"},
         "couldn't execute \"" + dir_ + "/missing\": no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Error e = ErrorOf(c.work);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(Process, CaptureConventions) {
    EXPECT_EQ(proc::capture({"sh", "-c", "printf 'a <b> | c\\n\\n'"}), "a <b> | c\n");
    EXPECT_EQ(proc::capture({"printf", "%s|", "<", ">", "2>", "|"}), "<|>|2>|||");

    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"echo out; exit 2", "out\nchild process exited abnormally"},
        {"exit 1", "child process exited abnormally"},
        {"echo out; echo err >&2", "out\nerr"},
        {"echo err >&2; exit 3", "err"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            proc::capture({"sh", "-c", c.script});
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_THROW(proc::capture({"/no/such/program"}), Error);
    EXPECT_EQ(proc::capture_merged({"sh", "-c", "echo a; echo b >&2"}), "a\nb");
}

// A log file gets both streams; one that cannot be written is named as the
// failure, not mistaken for a program that cannot start.
TEST_F(OsTest, OutputToAFile) {
    std::string log = dir_ + "/build.log";
    proc::to_file({"sh", "-c", "echo out; echo err >&2"}, log);
    EXPECT_EQ(readfile(log), "out\nerr\n");
    std::string bad = dir_ + "/nodir/build.log";
    Error e = ErrorOf([&] { proc::to_file({"sh", "-c", "true"}, bad); });
    EXPECT_EQ(e.message(), "couldn't write file \"" + bad + "\": no such file or directory");
    EXPECT_EQ(e.code(), (std::vector<std::string>{"POSIX", "ENOENT", "no such file or directory"}));
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
    proc::Result r = proc::run({.argv = {"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"},
                                .in = proc::Input::Null,
                                .out = proc::Output::Capture,
                                .err = proc::Errors::Capture});
    EXPECT_TRUE(r.exited_ok());
    EXPECT_EQ(r.out.size(), 300000u);
    EXPECT_EQ(r.err.size(), 300000u);
    proc::Result k = proc::run({.argv = {"sh", "-c", "kill -9 $$"},
                                .in = proc::Input::Null,
                                .out = proc::Output::Capture,
                                .err = proc::Errors::Capture});
    EXPECT_EQ(k.signal, 9);
    EXPECT_EQ(proc::describe_failure(k), "child killed: kill signal");
    // Worded as Tcl's own exec words it, message and error code.
    ScopedTempDir tmp;
    writefile(tmp / "kill.tcl",
              "catch {exec sh -c {kill -9 $$}} m o\n"
              "puts $m\nputs [lreplace [dict get $o -errorcode] 1 1 PID]\n");
    Error e = ErrorOf([&] { proc::raise_failure(k); });
    StringList code = e.code();
    ASSERT_EQ(code.size(), 4u);
    code[1] = "PID";
    EXPECT_EQ(e.message() + "\n" + tcl::merge(code), proc::capture({"tclsh", tmp / "kill.tcl"}));
}

// A short text is the child's whole standard input, in the background too;
// one longer than a pipe holds is refused before anything starts.
TEST(Process, TextAsStandardInput) {
    proc::Invocation job{.argv = {"sh", "-c", "cat; echo end"},
                         .in = proc::Input::Text,
                         .in_text = "a\nb <c>\n",
                         .out = proc::Output::Capture,
                         .err = proc::Errors::Capture};
    proc::Result r = proc::run(job);
    EXPECT_TRUE(r.exited_ok());
    EXPECT_EQ(r.out, "a\nb <c>\nend\n");
    job.in_text.clear();
    EXPECT_EQ(proc::Background(job).wait().out, "end\n");
    job.in_text.assign(4 << 20, 'x');
    r = proc::run(job);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, "couldn't write the input of \"sh\": file too large");
}

// A child in a group of its own takes nothing of its group with it past the
// run: what it left running when it ended, and everything when the time
// limit passes.  Its directory, environment, input and streams are those of
// an ordinary run, and its lines are seen as they come.
TEST_F(OsTest, AGroupRunLeavesNothingRunning) {
    // Waits until `pid` is gone (a killed process takes a moment to go).
    auto gone = [](int pid) {
        wait_until_gone(pid);
        return !process_running(pid);
    };
    StringList lines;
    auto seen = [&lines](const std::string& line) {
        lines.push_back(line);
        return false;
    };
    proc::Result r = proc::run_limited({.argv = {"sh", "-c", "sleep 1000 & echo $!; cat; pwd; echo \"$V\"; echo e >&2"},
                                        .dir = dir_,
                                        .env = {{"V", "v w"}},
                                        .in = proc::Input::Text,
                                        .in_text = "in\n"},
                                       600, seen);
    EXPECT_TRUE(r.exited_ok());
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(r.out, lines[0] + "\nin\n" + dir_ + "\nv w\n");
    EXPECT_EQ(lines[1], "in");
    EXPECT_EQ(r.err, "e\n");
    EXPECT_TRUE(gone(std::stoi(lines[0]))) << "the child's own child runs on";

    lines.clear();
    r = proc::run_limited({.argv = {"sh", "-c", "sleep 1000 & echo $!; while :; do :; done"}}, 0.2, seen);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(gone(std::stoi(lines[0])));

    r = proc::run_limited({.argv = {dir_ + "/no-such-program"}}, 5, seen);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, "couldn't execute \"" + dir_ + "/no-such-program\": no such file or directory");
}

// A server is read line by line while it runs, and stopped with its group.
TEST(ProcessServer, ReadsLinesAndStopsWithItsGroup) {
    proc::Server server({.argv = {"sh", "-c", "echo 42; sleep 1000 & echo $!; exec sleep 1000"}});
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.read_line(600), "42");
    std::optional<std::string> child = server.read_line(600);
    ASSERT_TRUE(child);
    EXPECT_EQ(server.read_line(0.05), std::nullopt);
    server.stop();
    wait_until_gone(std::stoi(*child));
    EXPECT_FALSE(process_running(std::stoi(*child)));
    EXPECT_EQ(server.read_line(1), std::nullopt);
    proc::Server none({.argv = {"/no/such/server"}});
    EXPECT_FALSE(none.started());
    EXPECT_EQ(none.start_error(), "couldn't execute \"/no/such/server\": no such file or directory");
}

// However a start ends, it leaves none of its pipes or files open here.
TEST_F(OsTest, AStartLeavesNoDescriptorOpen) {
    auto open_descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto before = open_descriptors();
    const proc::Invocation base{.argv = {"sh", "-c", "echo out; echo err >&2"},
                                .in = proc::Input::Text,
                                .in_text = "in",
                                .out = proc::Output::Capture,
                                .err = proc::Errors::Capture};
    struct Case {
        const char* what;
        proc::Invocation job;
        bool started;
    };
    proc::Invocation to_bad_file = base, long_input = base, missing = base, bad_dir = base;
    to_bad_file.out = proc::Output::File;
    to_bad_file.out_file = dir_ + "/nodir/log";
    long_input.in_text.assign(4 << 20, 'x');
    missing.argv = {dir_ + "/missing"};
    bad_dir.dir = dir_ + "/nodir";
    const Case cases[] = {{"started", base, true},
                          {"output file", to_bad_file, false},
                          {"input too long", long_input, false},
                          {"no program", missing, false},
                          {"no directory", bad_dir, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(proc::run(c.job).started, c.started);
        EXPECT_EQ(proc::Background(c.job).wait().started, c.started);
        EXPECT_EQ(open_descriptors(), before);
    }
}

// The child's directory and environment travel in its invocation; this
// process's own stay as they were.
TEST_F(OsTest, ChildGetsItsOwnDirectoryAndEnvironment) {
    std::string before = std::filesystem::current_path();
    ::setenv("TAVEL_TEST_KEPT", "kept", 1);
    ::setenv("TAVEL_TEST_GONE", "there", 1);
    std::string out = proc::capture(
        {.argv = {"sh", "-c", "pwd; echo \"$TAVEL_TEST_NEW|$TAVEL_TEST_KEPT|${TAVEL_TEST_GONE-unset}\""},
         .dir = dir_,
         .env = {{"TAVEL_TEST_NEW", "a b"}, {"TAVEL_TEST_GONE", std::nullopt}, {"TAVEL_TEST_NEW", "later wins"}}});
    EXPECT_EQ(out, os::normalize(dir_) + "\nlater wins|kept|unset");
    EXPECT_EQ(std::string(std::filesystem::current_path()), before);
    EXPECT_STREQ(::getenv("TAVEL_TEST_GONE"), "there");
    EXPECT_EQ(::getenv("TAVEL_TEST_NEW"), nullptr);
    ::unsetenv("TAVEL_TEST_KEPT");
    ::unsetenv("TAVEL_TEST_GONE");
    Error e = ErrorOf([&] { proc::capture({.argv = {"true"}, .dir = dir_ + "/missing"}); });
    EXPECT_EQ(e.code()[1], "ENOENT");
}

namespace {

// A job that notes its start and end in `log` and prints its name.  Between
// the two it waits until `log` holds the line `until` (when one is given),
// however long that takes: jobs that wait for each other run side by side
// and end in the order the test says, on a loaded machine too.
proc::Invocation NotingJob(const std::string& log, const std::string& name, const std::string& until = "") {
    return {.argv = {"sh", "-c",
                     "echo start $0 >>\"$1\"; [ -z \"$2\" ] || until grep -qxF \"$2\" \"$1\"; do sleep 0.01; done; "
                     "echo end $0 >>\"$1\"; echo $0",
                     name, log, until},
            .out = proc::Output::Capture,
            .err = proc::Errors::ToStdout};
}

}  // namespace

// Results come in the order of the jobs although later ones end first (b
// before a, d before c); a program that cannot start is one more result in
// its place.
TEST(ProcessSideBySide, ResultsInJobOrderAtMostSoManyAtOnce) {
    ScopedTempDir tmp;
    std::string log = tmp / "log";
    std::vector<proc::Invocation> jobs{NotingJob(log, "a", "end b"),
                                       NotingJob(log, "b", "start a"),
                                       {.argv = {"/nonexistent/prog"}},
                                       NotingJob(log, "c", "end d"),
                                       NotingJob(log, "d", "start c")};
    StringList seen;
    proc::run_ordered(jobs, 2, [&](size_t i, const proc::Result& r) {
        seen.push_back(std::to_string(i) + ":" + (r.started ? r.out : proc::describe_failure(r)));
    });
    EXPECT_EQ(seen, (StringList{"0:a\n", "1:b\n", "2:couldn't execute \"/nonexistent/prog\": no such file or directory",
                                "3:c\n", "4:d\n"}));
    std::string notes = readfile(log);
    EXPECT_LT(notes.find("end b"), notes.find("end a"));
    EXPECT_LT(notes.find("end d"), notes.find("end c"));
    EXPECT_EQ(most_at_once(notes), 2);
}

// A result that is refused stops the run: nothing more starts, what runs is
// waited for, and the error comes out.  b runs on until a's result has been
// refused, so that its end cannot make room for c first.
TEST(ProcessSideBySide, ARaisingReportStartsNoMoreJobsAndWaitsForTheRunningOnes) {
    ScopedTempDir tmp;
    std::string log = tmp / "log";
    std::vector<proc::Invocation> jobs{NotingJob(log, "a"), NotingJob(log, "b", "refused"), NotingJob(log, "c"),
                                       NotingJob(log, "d")};
    size_t reports = 0;
    StringList left;
    Error e = ErrorOf([&] {
        proc::run_ordered(
            jobs, 2,
            [&](size_t, const proc::Result&) {
                ++reports;
                std::ofstream(log, std::ios::app) << "refused\n";
                fatal("refused");
            },
            [&](size_t i, const proc::Result& r) { left.push_back(std::to_string(i) + ":" + r.out); });
    });
    EXPECT_EQ(e.message(), "refused");
    EXPECT_EQ(reports, 1u);
    // The one that was running is handed on after the refusal.
    EXPECT_EQ(left, StringList{"1:b\n"});
    StringList notes = split(trim(readfile(log)), '\n');
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (StringList{"end a", "end b", "refused", "start a", "start b"}));
}
