#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "support/error.hpp"
#include "support/fd.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/signals.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

extern char** environ;

namespace proc {

namespace {

// Both ends of a pipe, closed when it goes unless someone took them.
struct Pipe {
    Fd r, w;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        r = Fd(fds[0]);
        w = Fd(fds[1]);
        return true;
    }
};

// Copies a watched child's output to the console and hands out whole lines.
class Watcher {
public:
    explicit Watcher(const LineWatcher& on_line) : on_line_(on_line) {}
    // Each line goes out before its watcher sees it, so that what the watcher
    // prints follows the line; the rest of an unfinished line goes out at once.
    void feed(const char* data, size_t n) {
        pending_.append(data, n);
        size_t start = 0, nl;
        while ((nl = pending_.find('\n', start)) != std::string::npos) {
            Show(nl + 1);
            // Tcl writes CRLF to a terminal; the line is the same either way.
            size_t end = nl > start && pending_[nl - 1] == '\r' ? nl - 1 : nl;
            on_line_(pending_.substr(start, end - start));
            start = nl + 1;
        }
        Show(pending_.size());
        flush_output();
        pending_.erase(0, start);
        shown_ = pending_.size();
    }
    void finish() {
        if (!pending_.empty()) on_line_(pending_);
        pending_.clear();
    }

private:
    // Prints what is pending up to `end` that is not out yet.
    void Show(size_t end) {
        if (end > shown_) print_nonewline(pending_.substr(shown_, end - shown_));
        shown_ = std::max(shown_, end);
    }

    const LineWatcher& on_line_;
    std::string pending_;
    size_t shown_ = 0;  // how much of pending_ is out
};

// Opens the channel for a watched child's output: a pseudo-terminal when our
// own output is a terminal (so the child keeps line buffering), with output
// processing off so that line ends arrive unchanged; else a pipe.
bool OpenWatchChannel(Pipe& p) {
    if (::isatty(1)) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
            termios t;
            if (::tcgetattr(slave, &t) == 0) {
                t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
                ::tcsetattr(slave, TCSANOW, &t);
            }
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            p.r = Fd(master);
            p.w = Fd(slave);
            return true;
        }
    }
    return p.open();
}

// True when two of our descriptors lead to the same file, pipe or terminal.
bool SameDestination(int a, int b) {
    struct stat sa, sb;
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Opens `p` and puts all of `text` in it, then closes the writing end, so
// that the child reads the text and then its end.  The text has to fit the
// pipe's buffer: nothing writes to it once the child runs.  0, or the errno
// of what failed (EFBIG: the text is too long).
int FillInput(Pipe& p, const std::string& text) {
    if (!p.open()) return errno;
    ::fcntl(p.w.get(), F_SETFL, ::fcntl(p.w.get(), F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(p.w.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 && errno != EAGAIN ? errno : EFBIG;
            p.w.reset();
            return err;
        }
        done += static_cast<size_t>(n);
    }
    p.w.reset();
    return 0;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// system has none (then the end is looked for at short intervals).
int ExitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Holds a child's process group for the life of the object: a signal that
// ends this process kills it, and so does the end of the object.
class GroupGuard {
public:
    explicit GroupGuard(pid_t group) : group_(group), held_(group) {}
    GroupGuard(const GroupGuard&) = delete;
    GroupGuard& operator=(const GroupGuard&) = delete;
    ~GroupGuard() { kill_group(); }
    // Kills what is left of the group.  Safe while the leader is not yet
    // collected: its id stays the group's until then.
    void kill_group() const {
        if (group_ > 0) ::kill(-group_, SIGKILL);
    }

private:
    pid_t group_;
    SignalKill held_;
};

}  // namespace

// A started child, the read ends of its captured streams, and how its end is seen.
struct Launch {
    Result r;
    Fd out_fd;
    Fd err_fd;
    Fd exit_fd;
    // The run ends when the child ends; what is in its streams by then is
    // read, and a process that it left behind holding them is not waited for.
    // Otherwise the run ends when the streams close, as Tcl's exec does.
    bool stop_at_exit = false;
    bool reaped = false;
    Watcher* watch = nullptr;  // sees the output stream in place of r.out
    std::chrono::steady_clock::time_point began;
    // A child under a time limit: its group, and when the limit passes.
    std::optional<GroupGuard> guard;
    double time_limit = 0;
    std::chrono::steady_clock::time_point deadline;

    Launch() = default;
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;
};

namespace {

// What one child is started with: the pipes and the file that its streams
// lead to, the file actions that hand them to it and take it to its
// directory, and its argument and environment vectors.  Everything it holds
// is freed and closed when it goes, on every way out of a start, except the
// read ends of the captured streams that the caller takes.
class SpawnSetup {
public:
    // With `watch`, the child's output goes to the watcher whatever `job.out`
    // says, and so does its standard error where ours leads to the same place
    // as our standard output: one channel keeps their order.
    SpawnSetup(const Invocation& job, bool watch) : job_(job) {
        posix_spawn_file_actions_init(&actions_);
        Output out_mode = watch ? Output::Capture : job.out;
        bool errors_watched = watch && job.err == Errors::Inherit && SameDestination(1, 2);
        if (watch) {
            OpenWatchChannel(out_);
        } else if (out_mode == Output::Capture) {
            out_.open();
        }
        if (job.err == Errors::Capture) err_.open();
        // The output file is opened here, so that a file that cannot be written
        // is reported as such and not as a program that cannot start.
        if (out_mode == Output::File) {
            out_file_ = Fd(::open(job.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
            if (!out_file_) {
                int err = errno;
                Fail(err, "couldn't write file \"" + job.out_file + "\"");
                return;
            }
        }

        if (job.in == Input::Null) AddOpen(0, "/dev/null", O_RDONLY, 0);
        if (job.in == Input::Text) {
            if (int err = FillInput(in_, job.in_text)) {
                Fail(err, "couldn't write the input of \"" + Program() + "\"");
                return;
            }
            AddDup2(in_.r.get(), 0);
        }
        switch (out_mode) {
            case Output::Inherit: break;
            case Output::Capture: AddDup2(out_.w.get(), 1); break;
            case Output::Null: AddOpen(1, "/dev/null", O_WRONLY, 0); break;
            case Output::File: AddDup2(out_file_.get(), 1); break;
        }
        if (errors_watched) {
            AddDup2(out_.w.get(), 2);
        } else {
            switch (job.err) {
                case Errors::Inherit: break;
                case Errors::Capture: AddDup2(err_.w.get(), 2); break;
                case Errors::ToStdout: AddDup2(1, 2); break;
                case Errors::Null: AddOpen(2, "/dev/null", O_WRONLY, 0); break;
            }
        }

        if (!job.dir.empty()) AddChdir(job.dir);

        for (const auto& a : job.argv) argv_.push_back(const_cast<char*>(a.c_str()));
        argv_.push_back(nullptr);
        if (!job.env.empty()) {
            env_strings_ = child_environment(job);
            for (auto& e : env_strings_) envp_.push_back(e.data());
            envp_.push_back(nullptr);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions_); }

    // Why the child cannot start, as found while setting it up (empty when
    // nothing stood in the way), and the errno that said so.
    const std::string& failure() const { return failure_; }
    int failure_errno() const { return failure_errno_; }

    // Starts the child: 0, or the errno of the failure.  The ends that the
    // child reads and writes are closed here after it, started or not.
    int spawn(pid_t& pid) {
        char** envp = job_.env.empty() ? environ : envp_.data();
        int rc = job_.argv.empty() ? ENOENT
                 : job_.own_group  ? ForkGroupLeader(pid, envp)
                                   : posix_spawnp(&pid, argv_[0], &actions_, nullptr, argv_.data(), envp);
        in_.r.reset();
        out_file_.reset();
        out_.w.reset();
        err_.w.reset();
        return rc;
    }

    // The read ends of the captured output and error (-1 where not captured),
    // which the caller closes from now on.
    Fd take_out() { return std::move(out_.r); }
    Fd take_err() { return std::move(err_.r); }

private:
    // What the child does with its descriptors and directory before the
    // program starts, in order: kept both as spawn file actions and as a list
    // that a forked child carries out itself.
    struct Action {
        enum Kind { Open, Dup2, Chdir } kind;
        int fd = -1;    // the child's descriptor
        int from = -1;  // Dup2: ours
        std::string path;
        int flags = 0;
    };
    void AddOpen(int fd, const char* path, int flags, mode_t mode) {
        posix_spawn_file_actions_addopen(&actions_, fd, path, flags, mode);
        list_.push_back({Action::Open, fd, -1, path, flags});
    }
    void AddDup2(int from, int fd) {
        posix_spawn_file_actions_adddup2(&actions_, from, fd);
        list_.push_back({Action::Dup2, fd, from, {}, 0});
    }
    void AddChdir(const std::string& dir) {
        posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
        list_.push_back({Action::Chdir, -1, -1, dir, 0});
    }

    // Starts a child that leads a group of its own and gets the death signal
    // when this process dies: posix_spawn cannot ask for the second, so the
    // child is forked and does only async-signal-safe work before its exec.
    // Why the exec failed comes back over a pipe that the exec closes.
    int ForkGroupLeader(pid_t& pid, char** envp) {
        Pipe report;
        if (!report.open()) return errno;
        pid_t parent = ::getpid();
        sigset_t all, old;
        sigfillset(&all);
        // No handler of ours runs in the child between the fork and the exec.
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pid = ::fork();
        if (pid == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
                struct sigaction dfl {};
                ::sigaction(sig, nullptr, &dfl);
                if (dfl.sa_handler != SIG_IGN) {
                    dfl.sa_handler = SIG_DFL;
                    dfl.sa_flags = 0;
                    ::sigaction(sig, &dfl, nullptr);
                }
            }
            ::setpgid(0, 0);
#ifdef PR_SET_PDEATHSIG
            ::prctl(PR_SET_PDEATHSIG, job_.death_signal);
#endif
            // This process may have died before the child asked.
            if (::getppid() != parent) ::_exit(127);
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
            int err = 0;
            for (const Action& a : list_) {
                if (a.kind == Action::Open) {
                    int fd = ::open(a.path.c_str(), a.flags);
                    if (fd < 0 || (fd != a.fd && (::dup2(fd, a.fd) < 0 || ::close(fd) < 0))) err = errno;
                } else if (a.kind == Action::Dup2) {
                    if (a.from == a.fd ? ::fcntl(a.fd, F_SETFD, 0) < 0 : ::dup2(a.from, a.fd) < 0) err = errno;
                } else if (::chdir(a.path.c_str()) != 0) {
                    err = errno;
                }
                if (err) break;
            }
            if (!err) {
                ::execvpe(argv_[0], argv_.data(), envp);
                err = errno;
            }
            ssize_t ignored = ::write(report.w.get(), &err, sizeof err);
            (void)ignored;
            ::_exit(127);
        }
        int fork_errno = errno;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (pid < 0) return fork_errno;
        ::setpgid(pid, pid);  // as the child does: whichever comes first
        report.w.reset();
        int err = 0;
        ssize_t got;
        do {
            got = ::read(report.r.get(), &err, sizeof err);
        } while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof err) && err != 0) {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return err;
        }
        return 0;
    }

    std::string Program() const { return job_.argv.empty() ? std::string() : job_.argv[0]; }
    void Fail(int err, const std::string& what) {
        failure_errno_ = err;
        failure_ = what + ": " + posix_reason(err);
    }

    const Invocation& job_;
    posix_spawn_file_actions_t actions_;
    std::vector<Action> list_;
    Pipe out_, err_, in_;
    Fd out_file_;
    std::vector<char*> argv_;
    std::vector<std::string> env_strings_;
    std::vector<char*> envp_;
    std::string failure_;
    int failure_errno_ = 0;
};

// Starts the child; see SpawnSetup for `watch`.
void Start(Launch& launch, const Invocation& job_in, Watcher* watch, bool stop_at_exit) {
    Result& r = launch.r;
    launch.watch = watch;
    // A child under a time limit leads a group of its own, and its run is
    // over when it is.
    Invocation limited;
    const bool limit = job_in.time_limit > 0;
    if (limit) {
        limited = job_in;
        limited.own_group = true;
    }
    const Invocation& job = limit ? limited : job_in;
    launch.stop_at_exit = stop_at_exit || limit;
    flush_output();

    SpawnSetup setup(job, watch != nullptr);
    if (!setup.failure().empty()) {
        r.start_errno = setup.failure_errno();
        r.start_error = setup.failure();
        return;
    }
    pid_t pid = 0;
    if (int rc = setup.spawn(pid)) {
        r.start_errno = rc;
        struct stat st;
        if (!job.dir.empty() && (::stat(job.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            // The spawn failed on the way into the directory, not on the program.
            r.start_error = "couldn't change working directory to \"" + job.dir + "\": " + posix_reason(rc);
        } else {
            r.start_error =
                "couldn't execute \"" + (job.argv.empty() ? std::string() : job.argv[0]) + "\": " + posix_reason(rc);
        }
        return;
    }
    r.started = true;
    r.pid = pid;
    launch.began = std::chrono::steady_clock::now();
    if (limit) {
        r.time_limit = job.time_limit;
        launch.guard.emplace(pid);
        launch.time_limit = job.time_limit;
        launch.deadline = launch.began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(job.time_limit));
    }
    launch.out_fd = setup.take_out();
    launch.err_fd = setup.take_err();
    if (launch.stop_at_exit) launch.exit_fd = Fd(ExitDescriptor(pid));
}

// Takes in what one read of `fd` gives; closes it at its end.  A
// pseudo-terminal reports EIO once the child's side is closed: that is its end
// too, as is EAGAIN when the descriptor does not block.
void ReadOnce(Launch& l, Fd& fd) {
    char buf[65536];
    ssize_t got;
    do {
        got = ::read(fd.get(), buf, sizeof buf);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        fd.reset();
    } else if (l.watch && &fd == &l.out_fd) {
        l.watch->feed(buf, static_cast<size_t>(got));
    } else {
        (&fd == &l.out_fd ? l.r.out : l.r.err).append(buf, static_cast<size_t>(got));
    }
}

// Collects the child's exit status; false when `block` is off and it runs on.
// What a child under a time limit left of its group goes with it, while its
// id still names the group.
bool Reap(Launch& l, bool block) {
    if (l.guard) {
        siginfo_t info{};
        bool ended =
            ::waitid(P_PID, static_cast<id_t>(l.r.pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0 &&
            info.si_pid != 0;
        if (!ended && !block) return false;
        l.guard->kill_group();
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(l.r.pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    l.reaped = true;
    l.r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - l.began).count();
    l.exit_fd.reset();
    if (got < 0) return true;
    if (WIFSIGNALED(status)) {
        l.r.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        l.r.exit_code = WEXITSTATUS(status);
    }
    return true;
}

// After the child's end: reads what its streams hold, then lets them go.
void DrainNow(Launch& l) {
    for (Fd* fd : {&l.out_fd, &l.err_fd}) {
        if (!*fd) continue;
        ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
        while (*fd) ReadOnce(l, *fd);
    }
}

// Reads what the children write, so that no pipe fills up and blocks a child,
// until one of them is done, and returns that one.
Launch* AwaitOne(const std::vector<Launch*>& running) {
    for (;;) {
        for (Launch* l : running) {
            if (!l->r.started) return l;
            if (!l->stop_at_exit && !l->out_fd && !l->err_fd) {
                Reap(*l, true);
                return l;
            }
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<Launch*, Fd*>> owners;  // a null descriptor: the exit descriptor
        bool look_for_ends = false;
        for (Launch* l : running) {
            for (Fd* fd : {&l->out_fd, &l->err_fd}) {
                if (!*fd) continue;
                fds.push_back({fd->get(), POLLIN, 0});
                owners.emplace_back(l, fd);
            }
            if (!l->stop_at_exit) continue;
            if (l->exit_fd) {
                fds.push_back({l->exit_fd.get(), POLLIN, 0});
                owners.emplace_back(l, nullptr);
            } else {
                look_for_ends = true;
            }
        }
        int wait_ms = look_for_ends ? 10 : -1;
        auto now = std::chrono::steady_clock::now();
        for (Launch* l : running) {
            if (!l->guard || l->reaped || l->r.timed_out) continue;
            if (now >= l->deadline) {
                // Its time is up: the whole group goes, and the child's end
                // is seen as any other end.
                l->r.timed_out = true;
                l->guard->kill_group();
                continue;
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(l->deadline - now).count();
            int ms = static_cast<int>(std::min<long long>(left, 60000));
            if (wait_ms < 0 || ms < wait_ms) wait_ms = ms;
        }
        int rc = ::poll(fds.data(), fds.size(), wait_ms);
        if (rc < 0 && errno != EINTR) {
            // Nothing more can be read: wait for the first child and let its streams go.
            Launch* l = running.front();
            l->out_fd.reset();
            l->err_fd.reset();
            Reap(*l, true);
            return l;
        }
        for (size_t i = 0; rc > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            auto [l, fd] = owners[i];
            if (fd) {
                if (*fd) ReadOnce(*l, *fd);
            } else if (Reap(*l, true)) {
                DrainNow(*l);
                return l;
            }
        }
        if (look_for_ends) {
            for (Launch* l : running) {
                if (l->stop_at_exit && !l->reaped && !l->exit_fd && Reap(*l, false)) {
                    DrainNow(*l);
                    return l;
                }
            }
        }
    }
}

// Collects what the child writes and waits for it.
Result Finish(Launch& launch) {
    if (launch.r.started && !launch.reaped) AwaitOne({&launch});
    if (launch.watch) launch.watch->finish();
    return launch.r;
}

Result Run(const Invocation& job, Watcher* watch, bool stop_at_exit) {
    Launch launch;
    Start(launch, job, watch, stop_at_exit);
    return Finish(launch);
}

Result Run(const Invocation& job, Watcher* watch) { return Run(job, watch, watch != nullptr); }

// True once the child has ended; it is not collected, so that its group id
// still names its group.
bool Ended(Launch& l, bool exit_fd_ready) {
    if (exit_fd_ready) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(l.r.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Hands each new whole line of `text` from `seen` on to `on_line`; true when
// one of them asked for a fresh limit.
bool NewLines(const std::string& text, size_t& seen, const std::function<bool(const std::string&)>& on_line) {
    bool fresh = false;
    size_t nl;
    while ((nl = text.find('\n', seen)) != std::string::npos) {
        size_t end = nl > seen && text[nl - 1] == '\r' ? nl - 1 : nl;
        fresh = on_line(text.substr(seen, end - seen)) || fresh;
        seen = nl + 1;
    }
    return fresh;
}

}  // namespace

namespace {
// `job` with the streams of a run style.
Invocation Styled(const Invocation& job, Output out, Errors err, const std::string& out_file = {}) {
    Invocation styled = job;
    styled.in = Input::Inherit;
    styled.out = out;
    styled.err = err;
    styled.out_file = out_file;
    return styled;
}
}  // namespace

Result run(const Invocation& job) { return Run(job, nullptr); }

Result run_limited(const Invocation& job_in, double seconds,
                   const std::function<bool(const std::string& line)>& on_line) {
    Invocation job = Styled(job_in, Output::Capture, Errors::Capture);
    job.in = job_in.in;
    job.in_text = job_in.in_text;
    job.own_group = true;
    Launch l;
    Start(l, job, nullptr, true);
    if (!l.r.started) return l.r;
    GroupGuard guard(l.r.pid);
    auto limit_from = l.began;
    size_t seen = 0;
    bool ended = false;
    while (!ended) {
        double left = seconds - Since(limit_from);
        if (left <= 0) {
            l.r.timed_out = true;
            break;
        }
        std::vector<pollfd> fds;
        for (const Fd* fd : {&l.out_fd, &l.err_fd, &l.exit_fd})
            if (*fd) fds.push_back({fd->get(), POLLIN, 0});
        int wait_ms = static_cast<int>(std::min(left * 1000 + 1, 1e9));
        if (!l.exit_fd) wait_ms = std::min(wait_ms, 10);
        int rc = ::poll(fds.data(), fds.size(), wait_ms);
        if (rc < 0 && errno != EINTR) break;
        bool exit_ready = false;
        for (const auto& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            if (p.fd == l.exit_fd.get()) {
                exit_ready = true;
            } else if (p.fd == l.out_fd.get()) {
                ReadOnce(l, l.out_fd);
                if (NewLines(l.r.out, seen, on_line)) limit_from = std::chrono::steady_clock::now();
            } else if (p.fd == l.err_fd.get()) {
                ReadOnce(l, l.err_fd);
            }
        }
        ended = Ended(l, exit_ready);
    }
    // Whatever the child left running goes with it, before it is collected.
    guard.kill_group();
    Reap(l, true);
    DrainNow(l);
    NewLines(l.r.out, seen, on_line);
    return l.r;
}

struct Server::State {
    Launch launch;
    std::optional<GroupGuard> guard;
    std::string pending;
    bool stopped = false;
};

Server::Server(const Invocation& job_in) : state_(std::make_unique<State>()) {
    Invocation job = job_in;
    job.in = Input::Null;
    job.out = Output::Capture;
    if (job.err == Errors::Capture) job.err = Errors::Null;  // nothing would read it
    job.own_group = true;
    Start(state_->launch, job, nullptr, true);
    if (state_->launch.r.started) state_->guard.emplace(state_->launch.r.pid);
}

Server::~Server() { stop(); }

bool Server::started() const { return state_->launch.r.started; }

bool Server::running() const {
    Launch& l = state_->launch;
    return l.r.started && !state_->stopped && !Ended(l, false);
}

std::string Server::start_error() const { return state_->launch.r.start_error; }

std::optional<std::string> Server::read_line(double seconds) {
    State& st = *state_;
    Launch& l = st.launch;
    auto from = std::chrono::steady_clock::now();
    for (;;) {
        size_t nl = st.pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = st.pending.substr(0, nl);
            st.pending.erase(0, nl + 1);
            return line;
        }
        if (!l.r.started || st.stopped || !l.out_fd) return std::nullopt;
        double left = seconds - Since(from);
        if (left <= 0) return std::nullopt;
        pollfd p{l.out_fd.get(), POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(std::min(left * 1000 + 1, 1e9)));
        if (rc < 0 && errno != EINTR) return std::nullopt;
        if (rc <= 0) continue;
        size_t had = l.r.out.size();
        ReadOnce(l, l.out_fd);
        st.pending += l.r.out.substr(had);
        l.r.out.clear();
    }
}

void Server::stop(double grace) {
    State& st = *state_;
    Launch& l = st.launch;
    if (st.stopped || !l.r.started) return;
    st.stopped = true;
    ::kill(-l.r.pid, SIGTERM);
    auto from = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && Since(from) < grace) {
        if (l.exit_fd) {
            pollfd p{l.exit_fd.get(), POLLIN, 0};
            int left_ms = static_cast<int>((grace - Since(from)) * 1000) + 1;
            ended = ::poll(&p, 1, left_ms) > 0 || Ended(l, false);
        } else {
            ended = Ended(l, false);
            if (!ended) ::usleep(10000);
        }
    }
    st.guard.reset();  // kills what is left of the group
    l.out_fd.reset();
    Reap(l, true);
}

std::vector<std::string> child_environment(const Invocation& job) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Applied in order, so that a later change of the same variable wins.
    for (const auto& change : job.env) {
        const std::string& name = change.first;
        const std::optional<std::string>& value = change.second;
        std::erase_if(env, [&name](const std::string& entry) {
            return entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0;
        });
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

Background::Background(const Invocation& job) : launch_(std::make_unique<Launch>()) {
    Start(*launch_, job, nullptr, false);
}

Background::~Background() {
    if (!done_) wait();
}

Result Background::wait() {
    if (!done_) {
        done_ = true;
        result_ = Finish(*launch_);
    }
    return result_;
}

void run_ordered(const std::vector<Invocation>& jobs, size_t at_once,
                 const std::function<void(size_t, const Result&)>& on_done,
                 const std::function<void(size_t, const Result&)>& on_left) {
    at_once = std::max<size_t>(at_once, 1);
    std::vector<std::unique_ptr<Launch>> launches(jobs.size());
    std::vector<bool> done(jobs.size(), false);
    std::vector<Launch*> running;
    size_t started = 0, reported = 0;
    std::exception_ptr failure;
    while (reported < jobs.size()) {
        while (!failure && running.size() < at_once && started < jobs.size()) {
            launches[started] = std::make_unique<Launch>();
            Start(*launches[started], jobs[started], nullptr, true);
            running.push_back(launches[started].get());
            ++started;
        }
        if (running.empty()) break;
        Launch* ended = AwaitOne(running);
        std::erase(running, ended);
        for (size_t i = reported; i < started; ++i)
            if (launches[i].get() == ended) done[i] = true;
        while (!failure && reported < started && done[reported]) {
            try {
                on_done(reported, launches[reported]->r);
            } catch (...) {
                failure = std::current_exception();
            }
            launches[reported].reset();
            ++reported;
        }
    }
    if (!failure) return;
    // Every job that started has ended by now.
    if (on_left)
        for (size_t i = reported; i < started; ++i) on_left(i, launches[i]->r);
    std::rethrow_exception(failure);
}

size_t processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

Result run_watched(const Invocation& job, const LineWatcher& on_line) {
    Watcher watch(on_line);
    return Run(Styled(job, Output::Inherit, Errors::Inherit), &watch);
}

std::string describe_failure(const Result& r) {
    if (!r.started) return r.start_error;
    if (r.timed_out && r.time_limit > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", r.time_limit);
        return std::string("timed out after ") + seconds + (r.time_limit == 1 ? " second" : " seconds");
    }
    if (r.timed_out) return "timed out";
    if (r.signal != 0) return "child killed: " + tcl::signal_message(r.signal);
    return "child process exited abnormally";
}

std::string failure_message(const Result& r) {
    if (!r.started) return r.start_error;
    std::string msg = r.out + r.err;
    if (!r.exited_ok() && r.err.empty()) msg += describe_failure(r);
    if (!msg.empty() && msg.back() == '\n') msg.pop_back();
    return msg;
}

void raise_failure(const Result& r) {
    if (!r.started) throw ::Error(posix_code(r.start_errno), r.start_error);
    ErrorCode code = tier::k_none;
    if (r.signal != 0) {
        code = {"CHILDKILLED", std::to_string(r.pid), tcl::signal_id(r.signal), tcl::signal_message(r.signal)};
    } else if (r.exit_code != 0) {
        code = {"CHILDSTATUS", std::to_string(r.pid), std::to_string(r.exit_code)};
    }
    throw ::Error(std::move(code), failure_message(r));
}

static bool Failed(const Result& r, bool stderr_counts) { return !r.exited_ok() || (stderr_counts && !r.err.empty()); }

void passthrough(const Invocation& job) {
    Result r = run(Styled(job, Output::Inherit, Errors::Inherit));
    if (Failed(r, false)) raise_failure(r);
}

std::string capture(const Invocation& job) {
    Result r = run(Styled(job, Output::Capture, Errors::Capture));
    if (Failed(r, true)) raise_failure(r);
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

std::string capture_merged(const Invocation& job) {
    Result r = run(Styled(job, Output::Capture, Errors::ToStdout));
    if (Failed(r, false)) raise_failure(r);
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

void to_file(const Invocation& job, const std::string& path) {
    Result r = run(Styled(job, Output::File, Errors::ToStdout, path));
    if (Failed(r, false)) raise_failure(r);
}

Result run_quiet(const Invocation& job) {
    // Collected rather than sent to /dev/null: a failure's message begins with it.
    // The run is over when the child is: a program that it started and left
    // running with these streams (one started from a console) is not waited for.
    return Run(Styled(job, Output::Capture, Errors::Capture), nullptr, true);
}

void quiet(const Invocation& job) {
    Result r = run_quiet(job);
    if (Failed(r, true)) raise_failure(r);
}

}  // namespace proc
