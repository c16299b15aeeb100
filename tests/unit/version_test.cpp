// Version numbers and requirements of project files, and their major.minor part.
#include <gtest/gtest.h>

#include "app/project/version.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

// Checks that accepted versions and requirements come back unchanged and that refused ones raise
// an INVALID error naming the offending text.
TEST(Version, Validate) {
    for (std::string good : {"8.6", "0.3.0", "0.0a0", "8.6.10", "1.10", "8.6b2"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(version::validate(good), good);
    }
    for (std::string bad : {"8", "", "8a6.1", "8.6a", ".8", "8..6", "8.6 ", "a.b", "8.6a1.2"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(InvalidMessage([&] { version::validate(bad); }), "Invalid version string: \"" + bad + "\"");
    }
}

TEST(Version, Requirement) {
    EXPECT_EQ(version::rqmt_validate("8.5"), "8.5");
    EXPECT_EQ(version::rqmt_validate("8.5-"), "8.5-");
    EXPECT_EQ(version::rqmt_validate("8.5-8.6"), "8.5-8.6");
    EXPECT_EQ(InvalidMessage([] { version::rqmt_validate("8.5-8.6-9"); }),
              "Invalid version requirement: \"8.5-8.6-9\"");
    // The empty part before the hyphen is checked as a version, so the message quotes that part
    // and not the whole requirement. Likewise "8.5-9" fails on "9", which lacks a second
    // component.
    EXPECT_EQ(InvalidMessage([] { version::rqmt_validate("-8.6"); }), "Invalid version string: \"\"");
    EXPECT_EQ(InvalidMessage([] { version::rqmt_validate("8.5-9"); }), "Invalid version string: \"9\"");
}

// Cutting does not validate: "8" passes through here although validate refuses it.
TEST(Verxy, FirstTwoComponents) {
    EXPECT_EQ(verxy("8.6.2"), "8.6");
    EXPECT_EQ(verxy("8.6.2.1"), "8.6");
    EXPECT_EQ(verxy("8.6"), "8.6");
    EXPECT_EQ(verxy("8"), "8");
    EXPECT_EQ(verxy(""), "");
}
