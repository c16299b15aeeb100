// What the tests that start processes ask about them afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

// Running, and not merely a zombie that nobody has reaped yet.
inline bool process_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    return pid > 0 && paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' &&
           text[paren + 2] != 'X';
}

// Waits until `pid` no longer runs, however long a killed process takes to
// go on a loaded machine, up to half a minute of polls; tests then ask
// process_running.
inline void wait_until_gone(int pid) {
    for (int i = 0; i < 3000 && process_running(pid); ++i) ::usleep(10000);
}

// A running child of `parent` whose command line holds the argument `arg`,
// or 0.
inline int child_running(int parent, const std::string& arg) {
    if (parent <= 0) return 0;
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    int pid;
    while (children >> pid) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (process_running(pid) && text.find(std::string(1, '\0') + arg + std::string(1, '\0')) != std::string::npos)
            return pid;
    }
    return 0;
}

// The most jobs that ran at one time, from a log in which each job wrote a
// line "start ..." when it began and "end ..." when it finished.
inline int most_at_once(const std::string& log) {
    int now = 0, most = 0;
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind("start ", 0) == 0) most = std::max(most, ++now);
        if (line.rfind("end ", 0) == 0) --now;
        at = nl == std::string::npos ? log.size() : nl + 1;
    }
    return most;
}

// A FIFO that holds a process a test leaves behind: the process reads it
// (`cat PATH`) and so lives exactly until the test lets go (release, or the
// end of the object or of the test's process), however slowly the machine
// runs, where a `sleep` would end at a time of its own.
class Tether {
public:
    explicit Tether(std::string path) : path_(std::move(path)) {
        ::mkfifo(path_.c_str(), 0600);
        // Opened for reading too, so that opening does not wait for a reader.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    Tether(const Tether&) = delete;
    Tether& operator=(const Tether&) = delete;
    ~Tether() {
        release();
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    bool ok() const { return fd_ >= 0; }
    // The reader sees the end of its input and ends.  A reader that has not
    // opened the FIFO yet (its start can lag far behind on a loaded machine)
    // would then wait for a writer for ever: it finds an empty file there
    // instead, put in the FIFO's place before the writer goes.
    void release() {
        if (fd_ < 0) return;
        std::string empty = path_ + ".released";
        int f = ::open(empty.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (f >= 0) {
            ::close(f);
            ::rename(empty.c_str(), path_.c_str());
        }
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};
