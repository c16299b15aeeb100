// The exit status that each kind of failure ends a run with.
#include <gtest/gtest.h>

#include "app/cli/main_routine.hpp"
#include "support/error.hpp"

// Checks which process exit status exit_status_of gives for an error code, then that usage_error
// and fatal_exit raise codes of the kinds it reads. A FATAL error gives 1, or the number after
// EXIT if that is a whole number from 1 to 255; a usage error gives 2, and the other tiers tried
// here give 70.
TEST(ExitStatus, EachTierHasItsStatus) {
    struct Case {
        ErrorCode code;
        int status;
    };
    const Case cases[] = {
        {tier::k_fatal, 1},
        {tier::k_usage, 2},
        {{"FATAL", "EXIT", "3"}, 3},
        {{"FATAL", "EXIT", "255"}, 255},
        // A status that no process can have is a plain failure.
        {{"FATAL", "EXIT", "0"}, 1},
        {{"FATAL", "EXIT", "256"}, 1},
        {{"FATAL", "EXIT", "3x"}, 1},
        {{"FATAL", "EXIT"}, 1},
        {tier::k_invalid, 70},
        {tier::k_assert, 70},
        {{"CHILDSTATUS", "12", "3"}, 70},
        {tier::k_none, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.code));
        EXPECT_EQ(exit_status_of(Error(c.code, "m")), c.status);
    }
    // This one ends with 2 although the error it wraps is INVALID, which by itself gives 70.
    EXPECT_EQ(exit_status_of(UnknownGlobalOption(Error(tier::k_invalid, "Unknown option: \"-q\""), "")), 2);
}

TEST(ExitStatus, RaisersGiveTheirCodes) {
    Caught usage = codecatch([]() -> std::string { usage_error("Usage: tavel x"); });
    EXPECT_EQ(usage.code, tier::k_usage);
    EXPECT_EQ(usage.value, "Usage: tavel x");
    Caught exit = codecatch([]() -> std::string { fatal_exit(3, "it ended"); });
    EXPECT_EQ(exit.code, (ErrorCode{"FATAL", "EXIT", "3"}));
    EXPECT_EQ(exit.value, "it ended");
}
