// Watched pass-through runs: the child's output reaches our standard output
// unchanged while its lines are seen one by one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/output.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace {

// Points file descriptor 1 at `fd` for the life of the object.
class StdoutTo {
public:
    explicit StdoutTo(int fd) {
        flush_output();
        saved_ = ::dup(1);
        ::dup2(fd, 1);
    }
    ~StdoutTo() {
        flush_output();
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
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
