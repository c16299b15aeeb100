// The error type, the checks and codecatch.
#include <gtest/gtest.h>

#include "support/error.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

TEST(CodeCatch, ReturnsCodeAndMessage) {
    Caught ok = codecatch([] { return std::string("fine"); });
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.code, StringList{"ok"});
    EXPECT_EQ(ok.value, "fine");
    Caught bad = codecatch([]() -> std::string { invalid("nope"); });
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.code, StringList{"INVALID"});
    EXPECT_EQ(bad.value, "nope");
    // Not even a failure of the runtime escapes.
    Caught runtime = codecatch([]() -> std::string { return StringList{}.at(1); });
    EXPECT_FALSE(runtime.ok);
    EXPECT_EQ(runtime.code, StringList{"NONE"});
    EXPECT_FALSE(runtime.value.empty());
}

TEST(Checks, AssertNamesTheConditionAsWritten) {
    Error e = ErrorOf([] { TAVEL_ASSERT(1 + 1 == 3); });
    EXPECT_EQ(e.message(), "Assertion failed: 1 + 1 == 3");
    EXPECT_TRUE(e.is("ASSERT"));
}
