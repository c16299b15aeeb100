#include "support/error.hpp"

#include <cstring>

#include "support/text.hpp"

Error::Error(std::vector<std::string> code, std::string message, std::string trace)
    : code_(std::move(code)), message_(std::move(message)), trace_(std::move(trace)) {
    if (trace_.empty()) trace_ = message_;
}

bool Error::is(const std::string& word) const { return !code_.empty() && code_.front() == word; }

void Error::add_context(const std::string& line) { trace_ += "\n    " + line; }

std::vector<std::string> posix_code(int err) {
    const char* name = strerrorname_np(err);
    return {"POSIX", name ? name : "E" + std::to_string(err), to_lower(std::strerror(err))};
}

void fatal(const std::string& message) { throw Error({"FATAL"}, message); }

void invalid(const std::string& message) { throw Error({"INVALID"}, message); }

void precond(bool condition, const std::string& message) {
    if (!condition) throw Error({"ASSERT"}, message);
}

void require(bool condition, const std::string& message, std::vector<std::string> code) {
    if (!condition) throw Error(std::move(code), message);
}

void assertion_failed(const char* expression) {
    throw Error({"ASSERT"}, std::string("Assertion failed: ") + expression);
}

Caught codecatch(const std::function<std::string()>& work) {
    try {
        return {true, {"ok"}, work()};
    } catch (const Error& e) {
        return {false, e.code(), e.message()};
    } catch (const std::exception& e) {
        // A failure of the runtime has no code of its own.
        return {false, {"NONE"}, e.what()};
    }
}
