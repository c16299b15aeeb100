// An environment variable set for a while.
#pragma once

#include <optional>
#include <string>

// Sets the variable `name` for the life of the object (the tests' runs of
// tavel inherit it), then gives it back the value it had, or none.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    const char* name_;
    std::optional<std::string> old_;
};
