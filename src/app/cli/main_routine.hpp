// The main routine: global options, classification of the subcommand, and the
// run of a tool or user script.
#pragma once

#include "support/error.hpp"
#include "support/text.hpp"

// Runs one command line (the program name excluded).
void tavel_main(StringList args);

// The exit statuses of a run, so that a CI job tells a failing project from a
// mistyped command line and both from a fault of tavel's own.
namespace exit_status {
inline constexpr int k_success = 0;
inline constexpr int k_failure = 1;  // a failure of the user's project (FATAL)
inline constexpr int k_usage = 2;    // a mistake in the command line (FATAL USAGE)
// tavel's own fault, the unexpected-error report: 70, EX_SOFTWARE of
// sysexits.h, "an internal software error", which no other failure uses.
inline constexpr int k_fault = 70;
}  // namespace exit_status

// The status that a run ends with after `e`.
int exit_status_of(const Error& e);

// An unknown global option.  It keeps its unexpected-error report, code
// INVALID; `hint` follows it, and the run ends with the usage status.
class UnknownGlobalOption : public Error {
public:
    UnknownGlobalOption(const Error& e, std::string hint) : Error(e), hint_(std::move(hint)) {}
    const std::string& hint() const noexcept { return hint_; }

private:
    std::string hint_;
};
