// The one error type of the program: a list of code words (the first names the
// class: FATAL, INVALID, ASSERT, ...), a message, and a diagnostic trace.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

class Error : public std::exception {
public:
    Error(std::vector<std::string> code, std::string message, std::string trace = {});

    const std::vector<std::string>& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    // The message followed by the chain of places the error passed through.
    const std::string& trace() const noexcept { return trace_; }
    // True when the first code word is `word`.
    bool is(const std::string& word) const;
    // Adds a line to the trace ("    while ..."), as Tcl's errorInfo does.
    void add_context(const std::string& line);

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::vector<std::string> code_;
    std::string message_;
    std::string trace_;
};

// The error code of a failed system call, as Tcl gives it: POSIX, the errno's
// name and its description in lower case ({POSIX ENOENT {no such file or directory}}).
std::vector<std::string> posix_code(int err);

// A failure meant for the user.
[[noreturn]] void fatal(const std::string& message);
// A validation failure; the caller that expects it turns it into FATAL.
[[noreturn]] void invalid(const std::string& message);

// Checks.  `precond` and `require` raise when the condition is false.
void precond(bool condition, const std::string& message);
void require(bool condition, const std::string& message,
             std::vector<std::string> code = {"INVALID"});

[[noreturn]] void assertion_failed(const char* expression);
#define TAVEL_ASSERT(cond) ((cond) ? (void)0 : assertion_failed(#cond))

// The outcome of a piece of work that may fail: on success `ok` is true, `code`
// is {"ok"} and `value` the work's result; on failure the error's code and message
// ({"NONE"} for a failure of the runtime).  Never raises.
struct Caught {
    bool ok = true;
    std::vector<std::string> code;
    std::string value;
};
Caught codecatch(const std::function<std::string()>& work);
