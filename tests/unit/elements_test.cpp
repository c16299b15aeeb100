// The element and tree registries.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/registry/elements.hpp"
#include "app/registry/tool.hpp"
#include "support/error.hpp"

namespace {

// Returns a copy of the Error that f raises. If f raises none, the result is coded "none", so the
// caller's check of the tier fails instead of passing silently. Other exceptions go through.
Error ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    return Error({"none"}, "no error");
}

}  // namespace

TEST(Registries, HoldTheSystemsOwnEntries) {
    tool::register_all();
    ASSERT_FALSE(tree::names().empty());
    EXPECT_EQ(tree::names()[0], "app");
    EXPECT_EQ(tree::get("app", "usage"), "project appname");
    // Limits are read back as text, and they count the project argument: "project appname" makes
    // two.
    EXPECT_EQ(tree::get("app", "min"), "2");
    EXPECT_EQ(tree::get("app", "max"), "2");
    EXPECT_EQ(tree::get("app", "help").rfind("The \"app\" tree type creates", 0), 0u);
    EXPECT_TRUE(element::get("app").is_public);
    EXPECT_EQ(element::get("package").usage, "package");
    // A private element is still found by get; only its flag differs.
    EXPECT_FALSE(element::get("tavelinfo").is_public);
}

TEST(Registries, UnknownNamesAreFatal) {
    Error e = ErrorOf([] { element::generate("nosuch"); });
    EXPECT_TRUE(e.is(tier::k_fatal));
    EXPECT_EQ(e.message(), "Unknown project element: \"nosuch\"");
    e = ErrorOf([] { tree::create("nosuch", {"x"}); });
    EXPECT_TRUE(e.is(tier::k_fatal));
    EXPECT_EQ(e.message(), "Unknown project tree: \"nosuch\"");
}

TEST(Registries, TreeRegistrationChecksAndReplaces) {
    auto nothing = [](const StringList&) {};
    // A minimum of 0 is refused, since every tree takes at least the project. The next definition
    // passes this check with {1, 1} and fails on the first word of its usage instead.
    Error e = ErrorOf([&] { tree::define({.name = "t", .usage = "project", .arity = {0, 1}, .command = nothing}); });
    EXPECT_TRUE(e.is(tier::k_assert));
    EXPECT_EQ(e.message(), "At least one argument is required");
    e = ErrorOf([&] { tree::define({.name = "t", .usage = "name project", .arity = {1, 1}, .command = nothing}); });
    EXPECT_TRUE(e.is(tier::k_assert));
    EXPECT_EQ(e.message(), "The first tree argument must be \"project\"");
    // A refused definition must leave no entry behind.
    EXPECT_FALSE(contains(tree::names(), "t"));

    StringList seen;
    tree::define({.name = "scratch",
                  .usage = "project",
                  .arity = Arity::at_least(1),
                  .command = nothing,
                  .help = "\n    First\n      help\n"});
    // Defining the name again replaces the whole entry, help and command included. The command
    // refers to the local `seen`, so it may run only while this test does.
    tree::define({.name = "scratch",
                  .usage = "project more",
                  .arity = Arity::at_least(1),
                  .command = [&](const StringList& a) { seen = a; },
                  .help = "\n    Second\n"});
    StringList names = tree::names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "scratch"), 1);
    EXPECT_EQ(names.back(), "scratch");
    EXPECT_EQ(tree::get("scratch", "usage"), "project more");
    // at_least(1) sets no upper limit, which reads back as "-".
    EXPECT_EQ(tree::get("scratch", "max"), "-");
    // The line breaks and the indentation around the help text are stripped.
    EXPECT_EQ(tree::get("scratch", "help"), "Second");
    tree::create("scratch", {"p", "q"});
    EXPECT_EQ(seen, (StringList{"p", "q"}));

    std::string got;
    // Elements and trees are registered apart, so both can use the name "scratch". The command's
    // return value is what generate hands back.
    element::define_private("scratch", [&](const StringList& a) {
        got = join(a, ",");
        return std::string("r");
    });
    EXPECT_EQ(element::generate("scratch", {"a", "b"}), "r");
    EXPECT_EQ(got, "a,b");
}
