// Calling a callback that may be unset: a C++ callback prefix is a
// std::function with its leading arguments already bound.
#pragma once

#include <functional>
#include <utility>

// Calls `prefix` with `args` and returns its result; an empty prefix does
// nothing and yields an empty (value-initialised) result.
template <typename R, typename... Params, typename... Args>
R callwith(const std::function<R(Params...)>& prefix, Args&&... args) {
    if (!prefix) return R();
    return prefix(std::forward<Args>(args)...);
}
