// Console output: deferred text keeps its place among later lines.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "support/output.hpp"

// The deferred text holds back everything printed after it. "third" and "fourth" wait behind it,
// so only "first" has arrived before the flush.
TEST(Output, DeferredTextKeepsItsPlace) {
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    int computed = 0;
    print("first");
    print_deferred([&] {
        ++computed;
        return std::string("second\n");
    });
    print("third");
    print_nonewline("fourth");
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(captured.str(), "first\n");
    // A callable that throws adds nothing and stops nothing, hence "fourth" runs straight into
    // "fifth".
    print_deferred([]() -> std::string { throw std::runtime_error("lost"); });
    print("fifth");
    flush_output();
    EXPECT_EQ(computed, 1);
    print("sixth");
    std::cout.rdbuf(old);
    EXPECT_EQ(captured.str(), "first\nsecond\nthird\nfourthfifth\nsixth\n");
}
