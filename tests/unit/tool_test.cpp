// The tool registry and the argument-count check.  The registry lives for the
// process; these tests use names that no real tool has.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/registry/tool.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

// Registers made-up tools and subcommand tables, runs them, and compares what the handlers
// recorded and which errors came out. Handlers append to a local list, so the order and number of
// runs can be checked after each call. A wrong argument count must raise the usage message before
// a handler runs, whether the call comes through the registry, through a subcommand table or
// straight to the count check. Usage faults carry the fatal tier in the first two routes tested,
// but the usage tier in subcommand dispatch.
TEST(ToolRegistry, DefineLowerCasesAndReplacesWithoutListingTwice) {
    StringList ran;
    tool::define("ZZ-Demo", {.description = "First", .arity = Arity::exactly(0), .usage = "", .needstree = false},
                 "first help", [&](const StringList&) { ran.push_back("1"); });
    tool::define("zz-demo",
                 {.description = "Second", .arity = Arity::at_least(1), .usage = "<a> ?<b>...?", .needstree = true},
                 "second help", [&](const StringList& args) { ran.push_back(join(args, ",")); });

    // Only define folds case: a lookup takes the name as given, so the spelling used in the first
    // definition finds nothing.
    EXPECT_FALSE(tool::exists("ZZ-Demo"));
    EXPECT_TRUE(tool::exists("zz-demo"));
    StringList names = tool::names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "zz-demo"), 1);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(tool::description("zz-demo"), "Second");
    EXPECT_TRUE(tool::needstree("zz-demo"));
    EXPECT_EQ(tool::help_text("zz-demo"), "second help");
    EXPECT_FALSE(tool::has_help("ZZ-Demo"));
    EXPECT_EQ(tool::usage("zz-demo"), "tavel zz-demo <a> ?<b>...?");

    tool::use("zz-demo", {"x", "y", "z"});
    // The first handler would have added "1"; its absence shows that the second definition
    // replaced the action along with the texts.
    EXPECT_EQ(ran, StringList{"x,y,z"});
    Error count = ErrorOf([] { tool::use("zz-demo", {}); });
    EXPECT_TRUE(count.is(tier::k_fatal));
    EXPECT_EQ(count.message(), "Usage: tavel zz-demo <a> ?<b>...?");
    // Still one entry: the call without arguments fell below at_least(1) and was stopped before
    // the handler.
    EXPECT_EQ(ran.size(), 1u);
}

TEST(ToolRegistry, UseOfAnUnknownToolIsRefused) {
    Error e = ErrorOf([] { tool::use("zz-nosuch", {}); });
    EXPECT_TRUE(e.is(tier::k_fatal));
    EXPECT_EQ(e.message(),
              "Tavel has no tool called \"zz-nosuch\".  Please see\n\"tavel help\" for a list of available tools.");
}

// Both bounds are inclusive: with {1, 2}, two arguments pass while none and three fail. The
// command and usage text are handed in, and the error joins them as they stand.
TEST(CheckArgs, BoundsAndTheUsageMessage) {
    struct Case {
        Arity arity;
        size_t n;
        bool ok;
    };
    const Case cases[] = {
        {Arity::exactly(0), 0, true},  {Arity::exactly(0), 1, false}, {Arity{1, 2}, 0, false},
        {Arity{1, 2}, 2, true},        {Arity{1, 2}, 3, false},       {Arity::at_least(3), 2, false},
        {Arity::at_least(3), 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.arity.min) + " " + c.arity.max_text() + " " + std::to_string(c.n));
        StringList args(c.n, "a");
        if (c.ok) {
            EXPECT_NO_THROW(checkargs("tavel x sub", c.arity, "<u>", args));
        } else {
            Error e = ErrorOf([&] { checkargs("tavel x sub", c.arity, "<u>", args); });
            EXPECT_TRUE(e.is(tier::k_fatal));
            EXPECT_EQ(e.message(), "Usage: tavel x sub <u>");
        }
    }
    // An empty usage text leaves the blank after the command.
    EXPECT_EQ(ErrorOf([] { checkargs("tavel env", Arity::exactly(0), "", {"x"}); }).message(), "Usage: tavel env ");
}

// The first argument names the subcommand, which gets the rest once their
// number is checked; no arguments run the bare action.
TEST(Subcommands, DispatchByTheFirstWord) {
    StringList ran;
    // "any" gives neither arity nor usage, and the defaults let its two arguments through. "own"
    // sets a command, which takes the place of the tool and subcommand names in its usage message.
    const tool::Subcommands subs{
        .tool = "zz-demo",
        .table = {{.name = "one",
                   .arity = Arity::exactly(1),
                   .usage = "<x>",
                   .run = [&](const StringList& a) { ran.push_back("one " + join(a, ",")); }},
                  {.name = "any", .run = [&](const StringList& a) { ran.push_back("any " + join(a, ",")); }},
                  {.name = "own",
                   .arity = Arity::exactly(0),
                   .usage = "",
                   .run = [](const StringList&) {},
                   .command = "tavel zz-demo"}},
        .bare = [&] { ran.push_back("bare"); },
        .unknown = [](const std::string& word) { return "No such: \"" + word + "\""; }};
    tool::dispatch(subs, {});
    tool::dispatch(subs, {"one", "a"});
    tool::dispatch(subs, {"any", "a", "b"});
    EXPECT_EQ(ran, (StringList{"bare", "one a", "any a,b"}));

    struct Case {
        StringList args;
        std::string message;
    };
    // "own" with one argument too many reports "tavel zz-demo " rather than "tavel zz-demo own",
    // the blank staying because its usage is empty. "onw" is one changed letter from "one" and one
    // swap from "own", so neither is suggested.
    const Case failures[] = {
        {{"one"}, "Usage: tavel zz-demo one <x>"},
        {{"own", "x"}, "Usage: tavel zz-demo "},
        // The tool's message, then the subcommand meant when one is close.
        {{"One"}, "No such: \"One\"\nDid you mean \"one\"?"},
        {{"onw", "a"}, "No such: \"onw\""},  // "one" and "own" alike
        {{"zzz"}, "No such: \"zzz\""},
        {{""}, "No such: \"\""},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(join(c.args, " "));
        Error e = ErrorOf([&] { tool::dispatch(subs, c.args); });
        EXPECT_TRUE(e.is(tier::k_usage));
        EXPECT_EQ(e.message(), c.message);
    }
    // The three entries are those of the good calls above; no refused call reached a recording
    // handler.
    EXPECT_EQ(ran.size(), 3u);
}
