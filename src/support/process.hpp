// Child processes, started directly (no shell): every argument reaches the
// program literally.  The caller always waits for the child.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace proc {

enum class Input { Inherit, Null, Text };
enum class Output { Inherit, Capture, Null, File };
enum class Errors { Inherit, Capture, ToStdout, Null };

// What to start and how.  Written with designated initializers:
//     proc::run({.argv = {"tclsh", script}, .dir = root, .env = {{"TCLLIBPATH", path}}})
struct Invocation {
    std::vector<std::string> argv;
    // The child's working directory; empty: this process's.
    std::string dir;
    // Changes to this process's environment for the child: a value sets the
    // variable, std::nullopt removes it.  Nothing else is inherited differently.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    Input in = Input::Inherit;
    // With Input::Text, what the child reads on standard input.  It is put in
    // a pipe before the child starts, so it must be short (a pipe's buffer,
    // 64 KB on Linux); a longer text is a start failure.
    std::string in_text;
    Output out = Output::Inherit;
    std::string out_file;  // with Output::File
    Errors err = Errors::Inherit;
    // The child leads a process group of its own, and nothing of it outlives
    // the run: the whole group is killed once the child has ended, when a
    // time limit passes, when this process is ended by SIGINT, SIGTERM or
    // SIGHUP, and the child itself gets `death_signal` when this process
    // dies in any other way (PR_SET_PDEATHSIG).  Such a child is not on the
    // console's foreground group, so it never reads the terminal.
    bool own_group = false;
    int death_signal = SIGKILL;
    // Seconds the child may run; 0: no limit.  With a limit the child runs
    // in a group of its own (`own_group` is implied) and its run ends when it
    // ends; once the limit passes, the whole group is killed and the result
    // says `timed_out`.  For every run style, run_ordered and run_watched.
    double time_limit = 0;
};

struct Result {
    bool started = false;
    std::string start_error;  // why the program could not start
    int start_errno = 0;      // and the errno that said so
    int exit_code = 0;
    int signal = 0;   // non-zero when killed by a signal
    std::string out;  // captured standard output, as written
    std::string err;  // captured standard error, as written
    int pid = 0;
    double seconds = 0;      // from the start to the end of the child
    bool timed_out = false;  // ended by a time limit (run_limited, time_limit)
    double time_limit = 0;   // the invocation's time_limit

    // Started, exited with 0 and not killed.
    bool exited_ok() const { return started && signal == 0 && exit_code == 0; }
};

// Runs a child as described and waits for it.  Never raises for the child's
// own failure; see the helpers below for the usual conventions.
Result run(const Invocation& job);

struct Launch;

// A child started now and waited for later, so that it runs while this process
// does other work.  Its output should be captured (Output::Capture or Null):
// nothing reads a pipe until `wait`, so it suits children that write little.
class Background {
public:
    explicit Background(const Invocation& job);
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Waits for the child if nobody did.
    ~Background();
    // Collects the output and waits; later calls return the same result.
    Result wait();

private:
    std::unique_ptr<Launch> launch_;
    bool done_ = false;
    Result result_;
};

// Runs `jobs` side by side, at most `at_once` at a time, started in their
// order, and hands each result to `on_done` in the order of `jobs`: job i as
// soon as it and every job before it are done.  The jobs' stream fields apply
// (capture them: nothing else orders their output).  Each run ends when its
// child ends: what its streams hold by then is read, and a process that it left
// behind holding them is not waited for.  When `on_done` raises, no further job
// starts and no further result is handed to it; the jobs still running are
// waited for, the results of all that started after the refused one go to
// `on_left` (when given) in their order, then the error passes on.  An error
// that `on_left` raises passes on in place of the first.
void run_ordered(const std::vector<Invocation>& jobs, size_t at_once,
                 const std::function<void(size_t index, const Result& result)>& on_done,
                 const std::function<void(size_t index, const Result& result)>& on_left = {});

// Capture under a time limit: standard output and error are captured, and
// each line of standard output (without its line end) is shown to `on_line`
// as it arrives.  The limit is `seconds` from the start, and starts afresh
// with each line for which `on_line` returns true; when it passes, the
// child's whole process group is killed and the result says `timed_out`.
// The child runs in a group of its own (`own_group` is implied) and the run
// ends when it ends.  Like `run`, never raises for the child's own failure.
Result run_limited(const Invocation& job, double seconds, const std::function<bool(const std::string& line)>& on_line);

// A program that serves this process for a while (a display server): started
// in a group of its own that ends with this process (`own_group`, with the
// invocation's death signal), with standard output captured and read line by
// line, standard input from /dev/null.
class Server {
public:
    explicit Server(const Invocation& job);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Stops it, if nobody did.
    ~Server();
    bool started() const;
    // Started and not ended yet.
    bool running() const;
    // Why it could not start.
    std::string start_error() const;
    // The next line of its standard output, waiting at most `seconds`; none
    // when it ended, closed its output or the time passed first.
    std::optional<std::string> read_line(double seconds);
    // Sends SIGTERM to its group, gives it up to `grace` seconds to end,
    // then kills the group, and collects it.
    void stop(double grace = 5);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The number of processors this process may run on (at least 1).
size_t processors();

// The error for a failed run, worded as Tcl's exec words it: the captured
// output followed by the error text, or "child process exited abnormally",
// with one trailing newline removed.
[[noreturn]] void raise_failure(const Result& r);
// The message of that error.
std::string failure_message(const Result& r);
// The description of a failure when nothing was captured ("child process exited
// abnormally", "child killed: ...", "timed out after 30 seconds", "couldn't
// execute ...").
std::string describe_failure(const Result& r);

// Sees each line that a watched child writes to standard output, without its
// line end (LF or CRLF; a last line without one too), once the line is on
// the console: what the watcher prints comes right after it.
using LineWatcher = std::function<void(const std::string& line)>;

// Pass-through with standard output watched: the child's standard output is
// copied to this process's standard output as it arrives and each line is shown
// to `on_line`; standard input and error are this process's.  When this
// process's standard output is a terminal, the child writes to a
// pseudo-terminal, so that it buffers its output by line as it would on the
// console.  Like `run`, never raises for the child's own failure.
Result run_watched(const Invocation& job, const LineWatcher& on_line);

// The run styles.  Each takes the program, its arguments, directory and
// environment from `job` and sets the streams itself (the stream fields of
// `job` are ignored).
//
// Pass-through: the child shares this process's console.  Raises when it
// cannot start, exits non-zero or is killed.
void passthrough(const Invocation& job);
// Capture: returns standard output less one trailing newline; raises also when
// the child writes anything to standard error.
std::string capture(const Invocation& job);
// Capture with standard error merged into standard output.
std::string capture_merged(const Invocation& job);
// Standard output and error written to `path`; raises on failure.
void to_file(const Invocation& job, const std::string& path);
// Standard input passed through, standard output collected and dropped,
// standard error captured: raises on failure or any error text, with the
// output and then the error text as the message.  The run ends when the child
// ends: what its streams hold by then counts, and a process that it left
// behind holding them is not waited for.
void quiet(const Invocation& job);
// The same run as quiet, its result returned instead of raised.
Result run_quiet(const Invocation& job);

// The same with the program and its arguments alone.
inline void passthrough(const std::vector<std::string>& argv) { passthrough(Invocation{.argv = argv}); }
inline std::string capture(const std::vector<std::string>& argv) { return capture(Invocation{.argv = argv}); }
inline std::string capture_merged(const std::vector<std::string>& argv) {
    return capture_merged(Invocation{.argv = argv});
}
inline void to_file(const std::vector<std::string>& argv, const std::string& path) {
    to_file(Invocation{.argv = argv}, path);
}
inline void quiet(const std::vector<std::string>& argv) { quiet(Invocation{.argv = argv}); }
inline Result run_watched(const std::vector<std::string>& argv, const LineWatcher& on_line) {
    return run_watched(Invocation{.argv = argv}, on_line);
}

// The environment that a child of `job` gets: this process's, changed by
// `job.env`, as NAME=value strings.
std::vector<std::string> child_environment(const Invocation& job);

}  // namespace proc
