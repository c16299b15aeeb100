// The one error type of the program: a list of code words (the first names the
// class: FATAL, INVALID, ASSERT, ...), a message, and a diagnostic trace.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// An error code, or the words that the codes of a tier begin with.
using ErrorCode = std::vector<std::string>;

// The tiers of failure, by the code words that their errors carry.  Raise and
// recognise errors with these, never with the words themselves.
namespace tier {
// A failure meant for the user: printed alone, and the run ends with status 1.
inline const ErrorCode k_fatal{"FATAL"};
// A mistake in the command line (wrong arguments, an unknown tool, subcommand
// or option): FATAL, and the run ends with the usage status.
inline const ErrorCode k_usage{"FATAL", "USAGE"};
// A failure meant for the user that ends the run with an exit status of its
// own, the word after these (a program run for the user passes its status on).
inline const ErrorCode k_exit{"FATAL", "EXIT"};
// A validation failure; the caller that expects it turns it into FATAL.
inline const ErrorCode k_invalid{"INVALID"};
// A fault of this program: a condition that is never false in a correct one.
inline const ErrorCode k_assert{"ASSERT"};
// A malformed project file or macro expansion.
inline const ErrorCode k_syntax{"SYNTAX"};
// A command of a safe interpreter called with the wrong number of arguments.
inline const ErrorCode k_user{"USER"};
// A parameter file that cannot be read, or that is not there.
inline const ErrorCode k_parmset_badfile{"PARMSET", "BADFILE"};
inline const ErrorCode k_parmset_nofile{"PARMSET", "NOFILE"};
// A failed system call: POSIX, the errno's name and its description.
inline const ErrorCode k_posix{"POSIX"};
// A file that is refused because of what stands at its path (not a regular file).
inline const ErrorCode k_file{"FILE"};
// A failure with no code of its own, as Tcl gives it.
inline const ErrorCode k_none{"NONE"};
}  // namespace tier

class Error : public std::exception {
public:
    Error(ErrorCode code, std::string message, std::string trace = {});

    const ErrorCode& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    // The message followed by the chain of places the error passed through.
    const std::string& trace() const noexcept { return trace_; }
    // True when the code begins with the words of `tier`.
    bool is(const ErrorCode& tier) const;
    // Adds a line to the trace ("    while ..."), as Tcl's errorInfo does.
    void add_context(const std::string& line);

    const char* what() const noexcept override { return message_.c_str(); }

private:
    ErrorCode code_;
    std::string message_;
    std::string trace_;
};

// The error code of a failed system call, as Tcl gives it: POSIX, the errno's
// name and its description in lower case ({POSIX ENOENT {no such file or directory}}).
ErrorCode posix_code(int err);
// Raises the error of a failed system call in the runtime's words: the code
// posix_code(err) and the message "couldn't $action \"$path\": $description"
// (couldn't open "/x": no such file or directory).
[[noreturn]] void posix_error(const std::string& action, const std::string& path, int err);
// The same for a failure that is not about one path, or not in those words: the
// code posix_code(err) and the message "$message: $description"
// (error deleting "/x": permission denied).
[[noreturn]] void posix_error(int err, const std::string& message);
// The description of errno `err` that posix_code gives ("no such file or directory").
std::string posix_reason(int err);

// A failure meant for the user.
[[noreturn]] void fatal(const std::string& message);
// A mistake in the command line, meant for the user.
[[noreturn]] void usage_error(const std::string& message);
// A failure meant for the user after which the run ends with `status`.
[[noreturn]] void fatal_exit(int status, const std::string& message);
// A validation failure; the caller that expects it turns it into FATAL.
[[noreturn]] void invalid(const std::string& message);
// The untiered error: a failure with no code of its own ({NONE}), as Tcl's own
// error command raises it.
[[noreturn]] void plain_error(const std::string& message);

// Checks.  `precond` and `require` raise when the condition is false.
void precond(bool condition, const std::string& message);
void require(bool condition, const std::string& message, ErrorCode code = tier::k_invalid);

[[noreturn]] void assertion_failed(const char* expression);
#define TAVEL_ASSERT(cond) ((cond) ? (void)0 : assertion_failed(#cond))

// The outcome of a piece of work that may fail: on success `ok` is true, `code`
// is {"ok"} and `value` the work's result; on failure the error's code and message
// ({"NONE"} for a failure of the runtime).  Never raises.
struct Caught {
    bool ok = true;
    ErrorCode code;
    std::string value;
};
Caught codecatch(const std::function<std::string()>& work);

// Which errors a caller turns into FATAL: those of the tiers it lists, every
// error but those of one tier, or every error.
class Tiers {
public:
    Tiers(std::initializer_list<ErrorCode> listed) : listed_(listed) {}
    static Tiers all_but(ErrorCode tier) { return Tiers({std::move(tier)}, true); }
    static Tiers any() { return Tiers({}, true); }
    bool has(const Error& e) const;

private:
    Tiers(std::vector<ErrorCode> listed, bool except) : listed_(std::move(listed)), except_(except) {}

    std::vector<ErrorCode> listed_;
    bool except_ = false;  // every error but those listed
};

// Runs `work` and returns its result.  An error of `tiers` comes out of it as
// FATAL, with the message that `report` makes of it; every other error passes
// on unchanged.
template <typename Work>
decltype(auto) fatal_on(const Tiers& tiers, const std::function<std::string(const Error&)>& report, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const Error& e) {
        if (!tiers.has(e)) throw;
        fatal(report(e));
    }
}
// The same, the FATAL message being `prefix` followed by the error's own.
template <typename Work>
decltype(auto) fatal_on(const Tiers& tiers, const std::string& prefix, Work&& work) {
    auto report = [&](const Error& e) { return prefix + e.message(); };
    return fatal_on(tiers, report, std::forward<Work>(work));
}
// The same with the error's message alone.
template <typename Work>
decltype(auto) fatal_on(const Tiers& tiers, Work&& work) {
    return fatal_on(tiers, std::string(), std::forward<Work>(work));
}
// The same for a mistake in the command line: an error of `tiers` comes out
// of `work` as FATAL USAGE with its own message.
template <typename Work>
decltype(auto) usage_error_on(const Tiers& tiers, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const Error& e) {
        if (!tiers.has(e)) throw;
        usage_error(e.message());
    }
}
