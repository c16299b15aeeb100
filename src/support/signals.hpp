// What this process leaves behind when SIGINT, SIGTERM or SIGHUP ends it.
// While something is held here, one handler runs on those signals: it kills
// the held process groups, removes the held files and directories, and then
// lets the signal end the process as it would have without the handler (same
// exit status).
// A signal that the process ignores (nohup) stays ignored, and a child
// forked without an exec leaves what its parent holds alone.  Everything the
// handler reads lives in fixed tables, so that it stays async-signal-safe.
#pragma once

#include <sys/types.h>

#include <string>

// A process group that is killed (SIGKILL) when a signal ends this process,
// for the life of the object.
class SignalKill {
public:
    explicit SignalKill(pid_t group);
    SignalKill(const SignalKill&) = delete;
    SignalKill& operator=(const SignalKill&) = delete;
    ~SignalKill();

private:
    int slot_ = -1;
};

// A file that is removed when a signal ends this process, for the life of
// the object (or until `release`).  A relative path is taken against the
// current directory of the moment it is held.  When the table is full the
// file is not held: what a later run sweeps, it still sweeps.
class SignalUnlink {
public:
    SignalUnlink() = default;
    explicit SignalUnlink(const std::string& path) { hold(path); }
    SignalUnlink(const SignalUnlink&) = delete;
    SignalUnlink& operator=(const SignalUnlink&) = delete;
    ~SignalUnlink() { release(); }

    // Holds `path` in place of what was held.
    void hold(const std::string& path);
    // Stops holding the file (it stays where it is).
    void release();

private:
    int slot_ = -1;
};

// A directory that is removed with everything below it (links not followed)
// when a signal ends this process, for the life of the object.  As
// SignalUnlink, a relative path is taken against the current directory, and
// a directory beyond the table is not held.
class SignalRemoveTree {
public:
    explicit SignalRemoveTree(const std::string& path);
    SignalRemoveTree(const SignalRemoveTree&) = delete;
    SignalRemoveTree& operator=(const SignalRemoveTree&) = delete;
    ~SignalRemoveTree();

private:
    int slot_ = -1;
};
