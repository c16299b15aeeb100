// The Tcl layer: lists, patterns, versions, dictionary order, glob, and errors
// crossing between C++ and Tcl.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

TEST(TclLists, QuotingRoundTrips) {
    const StringList items{"plain", "", "two words", "{brace", "back\\slash", "$dollar [cmd]", "new\nline", "}"};
    std::string list = tcl::merge(items);
    EXPECT_EQ(tcl::split(list), items);
    EXPECT_EQ(tcl::element("a b"), "{a b}");
    EXPECT_EQ(tcl::element(""), "{}");
    EXPECT_EQ(tcl::element("x"), "x");
    EXPECT_THROW(tcl::split("{unbalanced"), Error);
}

TEST(TclRules, MatchVersionsAndOrder) {
    EXPECT_TRUE(tcl::string_match("linux-*", "linux-glibc2.36-x86_64"));
    EXPECT_FALSE(tcl::string_match("Linux-*", "linux-x"));
    EXPECT_TRUE(tcl::string_match("Linux-*", "linux-x", true));
    EXPECT_TRUE(tcl::string_match("a\\*[b-d]?", "a*cz"));
    EXPECT_EQ(tcl::vcompare("8.10", "8.9"), 1);
    EXPECT_EQ(tcl::vcompare("8.6a1", "8.6"), -1);
    EXPECT_TRUE(tcl::vsatisfies("8.6.13", {"8.6"}));
    EXPECT_TRUE(tcl::vsatisfies("8.6.13", {"8.5-"}));
    EXPECT_FALSE(tcl::vsatisfies("8.6.13", {"9.0"}));
    StringList names{"x10y", "X9y", "a", "B"};
    tcl::dictionary_sort(names);
    EXPECT_EQ(names, (StringList{"a", "B", "X9y", "x10y"}));
    EXPECT_TRUE(tcl::alnum_or("Ünï-1.x_", "-._"));
    EXPECT_FALSE(tcl::alnum_or("a b", "-._"));
    EXPECT_FALSE(tcl::alnum_or("", "-._"));
}

TEST(TclGlob, DotFilesBracesAndTypes) {
    ScopedTempDir tmp;
    const std::string& dir = tmp.path();
    writefile(dir + "/a.tcl", "");
    writefile(dir + "/.hidden.tcl", "");
    writefile(dir + "/b.txt", "");
    make_directories(dir + "/c.tcl");
    StringList all = tcl::glob(dir, {"*.tcl"});
    EXPECT_EQ(all.size(), 2u);  // a.tcl and the directory, not the dot file
    EXPECT_EQ(tcl::glob(dir, {"*.tcl"}, "f"), StringList{dir + "/a.tcl"});
    EXPECT_EQ(tcl::glob(dir, {"{b,zz}.txt"}), StringList{dir + "/b.txt"});
    EXPECT_TRUE(tcl::glob(dir, {"none*"}).empty());
}

TEST(TclErrors, CodesSurviveTheRoundTrip) {
    tcl::Interp interp;
    interp.create_command("fail", [](const StringList& args) -> std::string {
        throw Error({"PARMSET", "BADFILE"}, "bad " + args.at(0));
    });
    try {
        interp.eval("fail x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), (StringList{"PARMSET", "BADFILE"}));
        EXPECT_EQ(e.message(), "bad x");
        EXPECT_NE(e.trace().find("while executing"), std::string::npos) << e.trace();
    }
    try {
        interp.eval("nosuchcommand");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(tcl::merge(e.code()), "TCL LOOKUP COMMAND nosuchcommand");
    }
    EXPECT_EQ(interp.call({"string", "length", "a <b> | c"}), "9");
}

TEST(TclChars, ClassesOfEveryScript) {
    using tcl::CharClass;
    EXPECT_TRUE(tcl::all_chars("Grüße_8", CharClass::alnum, "_"));
    EXPECT_FALSE(tcl::all_chars("a b", CharClass::alnum));
    EXPECT_FALSE(tcl::all_chars("", CharClass::alnum));
    EXPECT_TRUE(tcl::any_char("a\u00a0b", CharClass::space));  // a no-break space
    EXPECT_FALSE(tcl::any_char("ab", CharClass::space));
}

TEST(TclNesting, BracketsBracesAndParenthesesCountEscapesDoNot) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},           {"set a 1", 0},    {"a [b [c]]", 2},   {"a {b {c [d]}}", 3},
        {"$a($b($c))", 2}, {"\\[\\[\\[", 0}, {"]]] [x]", 1},     {"{{{", 3},
    };
    for (const auto& [script, depth] : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(tcl::nesting_depth(script), depth);
    }
    EXPECT_GE(tcl::nesting_limit(), 1);
    EXPECT_LE(tcl::nesting_limit(), 1000);
}

TEST(TclConversions, BooleansIntegersNamesAndProcedureCopies) {
    const std::pair<const char*, std::optional<bool>> booleans[] = {
        {"1", true}, {"yes", true}, {"On", true}, {"0", false}, {"false", false}, {"no", false},
        {"", std::nullopt}, {"2x", std::nullopt}, {"maybe", std::nullopt},
    };
    for (const auto& [text, value] : booleans) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tcl::to_boolean(text), value);
    }
    EXPECT_EQ(tcl::to_int("42"), 42);
    EXPECT_EQ(tcl::to_int(" -7 "), -7);
    EXPECT_EQ(tcl::to_int("0x10"), 16);
    EXPECT_EQ(ErrorOf([] { tcl::to_int("4.5"); }).message(), "expected integer but got \"4.5\"");

    tcl::Interp interp;
    interp.eval("proc taken1 {} {}; proc taken2_x {} {}");
    std::string name = interp.unused_name("taken", {"_x"});
    EXPECT_FALSE(interp.has_command(name));
    EXPECT_FALSE(interp.has_command(name + "_x"));
    EXPECT_NE(name, "taken1");

    interp.eval("namespace eval ns { proc greet {who {how Hi}} { return \"$how $who\" } }");
    StringList copy = tcl::proc_copy(interp, "::ns::greet", "hello");
    EXPECT_EQ(copy, (StringList{"proc", "hello", "who {how Hi}", " return \"$how $who\" "}));
    interp.call(copy);
    EXPECT_EQ(interp.eval("hello you"), "Hi you");
}
