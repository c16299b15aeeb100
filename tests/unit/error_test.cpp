// The error type, the checks and codecatch.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/error.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

// Provokes failures through the raising helpers and compares the code and message that come out
// with literal expectations. Failures are caught in two ways: codecatch turns a result or a
// failure into a Caught value, while ErrorOf hands back the Error itself, so that its tiers and
// trace can be asked too. The tests of fatal_on raise an error inside it and look at what leaves
// it.
TEST(CodeCatch, ReturnsCodeAndMessage) {
    Caught ok = codecatch([] { return std::string("fine"); });
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.code, StringList{"ok"});
    EXPECT_EQ(ok.value, "fine");
    // The return type is spelled out because the body only raises: left to deduction it would be
    // void, not std::string.
    Caught bad = codecatch([]() -> std::string { invalid("nope"); });
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.code, StringList{"INVALID"});
    EXPECT_EQ(bad.value, "nope");
    // Not even a failure of the runtime escapes.
    Caught runtime = codecatch([]() -> std::string { return StringList{}.at(1); });
    // at(1) on an empty list throws the standard library's own exception, not an Error, and
    // codecatch reports it as NONE. The wording belongs to the library, so the test only asks that
    // there is some.
    EXPECT_FALSE(runtime.ok);
    EXPECT_EQ(runtime.code, StringList{"NONE"});
    EXPECT_FALSE(runtime.value.empty());
}

TEST(Checks, AssertNamesTheConditionAsWritten) {
    Error e = ErrorOf([] { TAVEL_ASSERT(1 + 1 == 3); });
    EXPECT_EQ(e.message(), "Assertion failed: 1 + 1 == 3");
    EXPECT_TRUE(e.is(tier::k_assert));
}

// The tiers a caller lists come out as FATAL with its prefix; every other
// error keeps its code and message.
TEST(FatalOn, TurnsTheListedTiersIntoFatal) {
    struct Case {
        const char* what;
        Tiers tiers;
        ErrorCode raised;
        ErrorCode code;       // of the error that comes out
        std::string message;  // and its message
    };
    // A listed tier has to match only the front of a code, but with all its words: POSIX matches
    // although ENOENT and a description follow, while PARMSET BADFILE shares just its first word
    // with the two-word tier and passes unchanged.
    const Case cases[] = {
        {"listed", {tier::k_invalid}, {"INVALID"}, {"FATAL"}, "In x: bad"},
        {"one of two listed", {tier::k_syntax, tier::k_posix}, {"POSIX", "ENOENT", "gone"}, {"FATAL"}, "In x: bad"},
        {"not listed", {tier::k_invalid}, {"SYNTAX"}, {"SYNTAX"}, "bad"},
        {"two words listed, one matched",
         {tier::k_parmset_nofile},
         {"PARMSET", "BADFILE"},
         {"PARMSET", "BADFILE"},
         "bad"},
        {"all but the one raised", Tiers::all_but(tier::k_assert), {"ASSERT"}, {"ASSERT"}, "bad"},
        {"all but another", Tiers::all_but(tier::k_assert), {"TCL", "LOOKUP"}, {"FATAL"}, "In x: bad"},
        {"any, FATAL too", Tiers::any(), {"FATAL"}, {"FATAL"}, "In x: bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each error is raised with the bare message "bad", so the prefix shows that fatal_on
        // converted it. For a raised FATAL it is the only sign, as the code stays the same.
        Error e = ErrorOf([&] { fatal_on(c.tiers, "In x: ", [&] { throw Error(c.raised, "bad"); }); });
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(FatalOn, GivesTheWorksResultAndLetsOtherFailuresPass) {
    EXPECT_EQ(fatal_on({tier::k_invalid}, [] { return 42; }), 42);
    Error e = ErrorOf([] {
        // In place of a prefix, fatal_on also takes a function that builds the whole new message
        // from the caught error.
        fatal_on(
            {tier::k_invalid}, [](const Error& e) { return "[" + e.message() + "]"; }, [] { invalid("bad"); });
    });
    EXPECT_EQ(e.message(), "[bad]");
    EXPECT_THROW(fatal_on(Tiers::any(), [] { throw std::runtime_error("not ours"); }), std::runtime_error);
}

TEST(PosixError, SaysWhatFailedOnWhichPathInTheRuntimesWords) {
    Error e = ErrorOf([] { posix_error("create directory", "/x/y", ENOENT); });
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(e.code(), (StringList{"POSIX", "ENOENT", "no such file or directory"}));
    EXPECT_EQ(e.message(), "couldn't create directory \"/x/y\": no such file or directory");
}

// The form for a failure in words of its own: the same code, the caller's
// message followed by the description; an errno without a name keeps a number.
TEST(PosixError, TakesAWholeMessageForAFailureNotAboutOnePath) {
    Error e = ErrorOf([] { posix_error(EACCES, "error deleting \"/x\""); });
    EXPECT_EQ(e.code(), (StringList{"POSIX", "EACCES", "permission denied"}));
    EXPECT_EQ(e.message(), "error deleting \"/x\": permission denied");
    EXPECT_EQ(e.trace(), e.message());
    EXPECT_EQ(posix_reason(ENOENT), "no such file or directory");
    Error unnamed = ErrorOf([] { posix_error(4711, "x"); });
    // Without a name, the errno becomes "E" and its number. The description is compared with the
    // code's third word, not a literal, because its text is up to the system.
    EXPECT_EQ(unnamed.code()[1], "E4711");
    EXPECT_EQ(unnamed.message(), "x: " + unnamed.code()[2]);
}

TEST(PlainError, HasNoTierOfItsOwn) {
    Error e = ErrorOf([] { plain_error("no -out given"); });
    EXPECT_EQ(e.code(), StringList{"NONE"});
    EXPECT_TRUE(e.is(tier::k_none));
    EXPECT_EQ(e.message(), "no -out given");
    // A handler that lists these three tiers together still lets a plain error through.
    EXPECT_FALSE(Tiers({tier::k_fatal, tier::k_invalid, tier::k_posix}).has(e));
}
