/*
 * Builds the program's errors and sorts them by tier. The raising helpers pair a list of code
 * words with a message and throw an Error. Catchers match the leading words through `is`, or
 * through a Tiers set, while codecatch turns a failure into a plain result.
 */
#include "support/error.hpp"

#include <algorithm>
#include <cstring>

#include "support/text.hpp"

Error::Error(ErrorCode code, std::string message, std::string trace)
    : code_(std::move(code)), message_(std::move(message)), trace_(std::move(trace)) {
    // Gives add_context a first line to append to.
    if (trace_.empty()) trace_ = message_;
}

bool Error::is(const ErrorCode& tier) const {
    // The size test keeps std::equal from reading past a shorter code: {"FATAL"} does not match
    // the tier {"FATAL", "USAGE"}, though the reverse does.
    return code_.size() >= tier.size() && std::equal(tier.begin(), tier.end(), code_.begin());
}

void Error::add_context(const std::string& line) { trace_ += "\n    " + line; }

ErrorCode posix_code(int err) {
    // Null for a number the C library does not know: 9999 becomes "E9999".
    const char* name = strerrorname_np(err);
    return {tier::k_posix.front(), name ? name : "E" + std::to_string(err), posix_reason(err)};
}

void posix_error(const std::string& action, const std::string& path, int err) {
    posix_error(err, "couldn't " + action + " \"" + path + "\"");
}

void posix_error(int err, const std::string& message) {
    ErrorCode code = posix_code(err);
    // Built before the throw, which moves `code` away.
    std::string text = message + ": " + code[2];
    throw Error(std::move(code), std::move(text));
}

std::string posix_reason(int err) { return to_lower(std::strerror(err)); }

void fatal(const std::string& message) { throw Error(tier::k_fatal, message); }

void usage_error(const std::string& message) { throw Error(tier::k_usage, message); }

void fatal_exit(int status, const std::string& message) {
    ErrorCode code = tier::k_exit;
    // Status 3 gives {"FATAL", "EXIT", "3"}, which still matches k_fatal.
    code.push_back(std::to_string(status));
    throw Error(std::move(code), message);
}

void invalid(const std::string& message) { throw Error(tier::k_invalid, message); }

void plain_error(const std::string& message) { throw Error(tier::k_none, message); }

void precond(bool condition, const std::string& message) {
    if (!condition) throw Error(tier::k_assert, message);
}

void require(bool condition, const std::string& message, ErrorCode code) {
    if (!condition) throw Error(std::move(code), message);
}

void assertion_failed(const char* expression) {
    throw Error(tier::k_assert, std::string("Assertion failed: ") + expression);
}

Caught codecatch(const std::function<std::string()>& work) {
    try {
        return {true, {"ok"}, work()};
    } catch (const Error& e) {
        return {false, e.code(), e.message()};
    } catch (const std::exception& e) {
        // A failure of the runtime has no code of its own.
        return {false, tier::k_none, e.what()};
    }
}

bool Tiers::has(const Error& e) const {
    bool listed = std::any_of(listed_.begin(), listed_.end(), [&](const ErrorCode& tier) { return e.is(tier); });
    // `except_` inverts the match: all_but(X) rejects X, and any(), with its empty list, accepts
    // every error.
    return listed != except_;
}
