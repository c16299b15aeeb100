// Watched pass-through runs: the child's output reaches our standard output
// unchanged while its lines are seen one by one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../tools/processes.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace {

// Points file descriptor `target` (standard output unless told) at `fd` for
// the life of the object.
class StdoutTo {
public:
    explicit StdoutTo(int fd, int target = 1) : target_(target) {
        flush_output();
        // Kept from the children, so that a process a test leaves behind
        // never holds the test's own output (and the test runner with it).
        saved_ = ::fcntl(target, F_DUPFD_CLOEXEC, 0);
        ::dup2(fd, target);
    }
    ~StdoutTo() {
        flush_output();
        ::dup2(saved_, target_);
        ::close(saved_);
    }

private:
    int target_;
    int saved_;
};

// A temporary file, open for reading and writing.
class TempFile {
public:
    TempFile() : fd_(::mkstemp(path_)) {}
    ~TempFile() {
        ::close(fd_);
        ::unlink(path_);
    }
    int fd() const { return fd_; }
    std::string text() const {
        ::lseek(fd_, 0, SEEK_SET);
        std::string data;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
        return data;
    }

private:
    char path_[32] = "/tmp/tavel-watch-XXXXXX";
    int fd_;
};

// A pseudo-terminal without output processing, as a console that shows line
// ends unchanged.
struct Terminal {
    int master = -1, slave = -1;
    Terminal() {
        ::openpty(&master, &slave, nullptr, nullptr, nullptr);
        termios t;
        ::tcgetattr(slave, &t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ~Terminal() {
        if (slave >= 0) ::close(slave);
        ::close(master);
    }
    // What was written to it, once the slave side is closed.
    std::string close_and_read() {
        ::close(slave);
        slave = -1;
        std::string data;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
        return data;
    }
};

std::string ReadAll(int fd) {
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    return data;
}

const char* const k_script = "if [ -t 1 ]; then echo tty; else echo pipe; fi; printf 'one\\r\\n\\ntwo\\nlast'; exit 3";

}  // namespace

TEST(RunWatched, CopiesOutputAndShowsEachLineIncludingAnUnterminatedLast) {
    char path[] = "/tmp/tavel-watch-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    StringList lines;
    proc::Result r;
    {
        StdoutTo redirect(fd);
        r = proc::run_watched({"sh", "-c", k_script}, [&](const std::string& l) { lines.push_back(l); });
    }
    ::lseek(fd, 0, SEEK_SET);
    std::string copied = ReadAll(fd);
    ::close(fd);
    ::unlink(path);

    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(copied, "pipe\none\r\n\ntwo\nlast");
    EXPECT_EQ(lines, (StringList{"pipe", "one", "", "two", "last"}));
}

// However the child's output arrives, a line is out before its watcher sees
// it, and the rest of an unfinished line goes out before the line ends.
TEST(RunWatched, WhatTheWatcherPrintsFollowsItsLine) {
    TempFile out;
    {
        StdoutTo redirect(out.fd());
        proc::run_watched({"sh", "-c", "printf 'one\\ntw'; sleep 0.05; printf 'o\\nthree\\nla'; sleep 0.05; printf st"},
                          [&](const std::string& l) { print("[" + l + "]"); });
    }
    EXPECT_EQ(out.text(), "one\n[one]\ntwo\n[two]\nthree\n[three]\nlast[last]\n");
}

TEST(RunWatched, ChildWritesToATerminalWhenWeDoWithLineEndsUnchanged) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t;
    ::tcgetattr(slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &t);
    StringList lines;
    {
        StdoutTo redirect(slave);
        proc::run_watched({"sh", "-c", k_script}, [&](const std::string& l) { lines.push_back(l); });
    }
    ::close(slave);
    std::string copied = ReadAll(master);  // ends with EIO once the slave side is closed
    ::close(master);

    EXPECT_EQ(copied, "tty\none\r\n\ntwo\nlast");
    EXPECT_EQ(lines, (StringList{"tty", "one", "", "two", "last"}));
}

TEST(RunWatched, AProgramThatCannotStartIsReportedNotRaised) {
    bool called = false;
    proc::Result r = proc::run_watched({"/nonexistent/prog"}, [&](const std::string&) { called = true; });
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(called);
    EXPECT_EQ(proc::describe_failure(r), "couldn't execute \"/nonexistent/prog\": no such file or directory");
}

// A child may leave a process behind that holds its output: the run ends with
// the child, after what the child wrote has been copied.
TEST(RunWatched, EndsWhenTheChildEndsEvenIfAnotherProcessHoldsItsOutput) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        TempFile file, pid_file;
        Terminal tty;
        TempDir dir("tavel-watch", "/tmp");
        Tether tether(dir.path() + "/tether");
        ASSERT_TRUE(tether.ok());
        std::string script = "echo before; cat '" + tether.path() + "' & echo $! >&2; echo after";
        StringList lines;
        {
            StdoutTo redirect(terminal ? tty.slave : file.fd());
            StdoutTo errors(pid_file.fd(), 2);
            proc::Result r = proc::run_watched({"sh", "-c", script}, [&](const std::string& l) { lines.push_back(l); });
            EXPECT_TRUE(r.exited_ok());
        }
        int pid = std::atoi(pid_file.text().c_str());
        EXPECT_TRUE(process_running(pid)) << "the run waited for the process left behind";
        tether.release();
        EXPECT_EQ(lines, (StringList{"before", "after"}));
        if (!terminal) EXPECT_EQ(file.text(), "before\nafter\n");
    }
}

// The FIFO that holds a process left behind lets go also of a reader that
// only comes after the release (a background process that started late).
TEST(RunWatched, ATetherReleasedBeforeItsReaderCameLetsTheReaderGo) {
    TempDir dir("tavel-watch", "/tmp");
    {
        Tether tether(dir.path() + "/tether");
        ASSERT_TRUE(tether.ok());
        tether.release();
        // Bounded only so that the fault ends the test instead of hanging it.
        proc::Result r = proc::run({.argv = {"timeout", "60", "cat", tether.path()},
                                    .in = proc::Input::Null,
                                    .out = proc::Output::Capture,
                                    .err = proc::Errors::Capture});
        EXPECT_TRUE(r.exited_ok()) << r.exit_code;
    }
    EXPECT_EQ(::rmdir(dir.path().c_str()), 0);
}

// Where standard output and error lead to the same place, the child's two
// streams take one path there, so that their lines keep the order in which
// they were written; both are watched.  Elsewhere standard error goes its own way.
TEST(RunWatched, StreamsThatShareADestinationKeepTheirOrder) {
    std::string script = "for i in 1 2 3 4 5 6 7 8 9 10; do echo out $i; echo err $i >&2; done";
    std::string alternated;
    StringList alternated_lines;
    for (int i = 1; i <= 10; ++i) {
        alternated += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
        alternated_lines.push_back("out " + std::to_string(i));
        alternated_lines.push_back("err " + std::to_string(i));
    }
    {
        TempFile file;
        StringList lines;
        {
            StdoutTo redirect(file.fd());
            StdoutTo errors(file.fd(), 2);
            proc::run_watched({"sh", "-c", script}, [&](const std::string& l) { lines.push_back(l); });
        }
        EXPECT_EQ(file.text(), alternated);
        EXPECT_EQ(lines, alternated_lines);
    }
    {
        Terminal tty;
        {
            StdoutTo redirect(tty.slave);
            StdoutTo errors(tty.slave, 2);
            proc::run_watched({"sh", "-c", "[ -t 2 ] && echo tty >&2; " + script}, [](const std::string&) {});
        }
        EXPECT_EQ(tty.close_and_read(), "tty\n" + alternated);
    }
    {
        TempFile out, err;
        StringList lines;
        {
            StdoutTo redirect(out.fd());
            StdoutTo errors(err.fd(), 2);
            proc::run_watched({"sh", "-c", script}, [&](const std::string& l) { lines.push_back(l); });
        }
        EXPECT_EQ(lines.size(), 10u);
        EXPECT_EQ(err.text().size(), alternated.size() / 2);
    }
}
