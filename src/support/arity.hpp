// How many arguments a command takes: at least `min`, at most `max`, or any
// number from `min` on when `max` is Arity::k_unbounded.
#pragma once

#include <cstddef>
#include <string>

struct Arity {
    static constexpr int k_unbounded = -1;

    int min = 0;
    int max = 0;

    static constexpr Arity exactly(int n) { return {n, n}; }
    static constexpr Arity at_least(int n) { return {n, k_unbounded}; }

    constexpr bool unbounded() const { return max == k_unbounded; }
    constexpr bool accepts(std::size_t count) const {
        int n = static_cast<int>(count);
        return n >= min && (unbounded() || n <= max);
    }
    // The upper bound as tables show it: the number, or "-" when unbounded.
    std::string max_text() const { return unbounded() ? "-" : std::to_string(max); }
};
