// The test runner's modes.
#include <gtest/gtest.h>

#include "app/tester.hpp"
#include "support/error.hpp"

TEST(Tester, UnknownModeIsRefusedBeforeAnythingRuns) {
    try {
        tester::runall("Quiet");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is("FATAL"));
        EXPECT_EQ(e.message(), "Unknown test mode: \"Quiet\"");
    }
}
