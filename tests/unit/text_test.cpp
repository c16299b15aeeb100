// List and string helpers and the option loop.
#include <gtest/gtest.h>

#include "support/error.hpp"
#include "support/text.hpp"

TEST(ListHelpers, AddDeleteInterleave) {
    StringList l{"a", "b"};
    EXPECT_EQ(ladd(l, {"b", "c", "c"}), (StringList{"a", "b", "c"}));
    StringList d{"a", "b", "a"};
    EXPECT_EQ(ldelete(d, {"a"}), (StringList{"b", "a"}));
    EXPECT_EQ(interleave({"a", "b", "c"}, {"1"}), (StringList{"a", "1", "b", "", "c", ""}));
    EXPECT_EQ(lmaxlen({}), 0u);
    EXPECT_EQ(lmaxlen({"ab", "äbc"}), 3u);
    StringList e;
    EXPECT_EQ(lshift(e), "");
    EXPECT_TRUE(e.empty());
}

TEST(Outdent, RemovesTheFirstLinesIndentation) {
    std::string text = "\n        one\n            two\n    three\n\n        four\n    ";
    EXPECT_EQ(outdent(text), "one\n    two\n    three\n\nfour");
    EXPECT_EQ(outdent("  \n \t\n"), "");
    EXPECT_EQ(outdent("flush\n    kept\n"), "flush\n    kept");
}

TEST(Tighten, FoldsWhiteSpace) {
    EXPECT_EQ(tighten("  My   \t App \n"), "My App");
    EXPECT_EQ(tighten(""), "");
}

TEST(StringMap, FirstPairWinsAndReplacedTextIsNotRescanned) {
    EXPECT_EQ(string_map("%a%ab", {{"%ab", "X"}, {"%a", "%ab"}}), "%abX");
}

TEST(ForOption, StopsAtFirstNonOption) {
    bool verbose = false;
    StringList args{"-verbose", "build", "x"};
    foroption(args, {{"-verbose", [&] { verbose = true; }}});
    EXPECT_TRUE(verbose);
    EXPECT_EQ(args, (StringList{"build", "x"}));

    StringList empty_first{"", "-verbose"};
    foroption(empty_first, {{"-verbose", [&] {}}});
    EXPECT_EQ(empty_first.size(), 2u);
}

TEST(ForOption, UnknownOptionsIncludingHyphensAndNumbers) {
    for (std::string opt : {"-", "--", "-1", "-x"}) {
        SCOPED_TRACE(opt);
        StringList args{opt, "rest"};
        try {
            foroption(args, {{"-verbose", [] {}}});
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.is(tier::k_invalid));
            EXPECT_EQ(e.message(), "Unknown option: \"" + opt + "\"");
        }
        EXPECT_EQ(args, StringList{"rest"});
    }
}

TEST(ForOption, ValueOfLastOptionIsEmptyAndAllModeReadsEverything) {
    std::string value = "unset";
    StringList args{"-name"};
    foroption(args, {{"-name", [&] { value = lshift(args); }}});
    EXPECT_EQ(value, "");
    StringList all{"-a", "x"};
    EXPECT_THROW(foroption(all, {{"-a", [] {}}}, true), Error);
}

// What the loop and its handlers took is gone when it ends, also when it ends
// with an error; a handler may run a loop of its own on another list.
TEST(ForOption, TakenElementsAreGoneAfterTheLoopWhateverEndsIt) {
    StringList args{"-v", "1", "-v", "2", "-x", "rest"};
    StringList seen;
    EXPECT_THROW(foroption(args, {{"-v", [&] { seen.push_back(lshift(args)); }}}), Error);
    EXPECT_EQ(seen, (StringList{"1", "2"}));
    EXPECT_EQ(args, StringList{"rest"});

    StringList outer{"-in", "-a", "-b", "-c", "x", "y"};
    StringList inner{"-p", "v", "q"};
    std::string got;
    foroption(outer, {{"-in",
                       [&] {
                           foroption(inner, {{"-p", [&] { got = lshift(inner) + lshift(outer); }}});
                       }},
                      {"-b", [] {}},
                      {"-c", [&] { got += lshift(outer); }}});
    EXPECT_EQ(got, "v-ax");
    EXPECT_EQ(inner, StringList{"q"});
    EXPECT_EQ(outer, StringList{"y"});
    // Outside a loop lshift takes the front.
    EXPECT_EQ(lshift(outer), "y");
    EXPECT_EQ(lshift(outer), "");
}

// A suggestion is made for a slip of the keyboard only: one edit in a short
// word, two in a longer one, a swap of neighbours counting as one; never for
// a word equally close to two candidates, nor for an empty word.
TEST(Closest, OneCandidateWithinTheEditsAllowed) {
    const StringList tools{"build", "dist", "docs", "info", "install", "teapot", "test", "version"};
    struct Case {
        std::string word, expected;
    };
    const Case cases[] = {
        {"tset", "test"},       {"Test", "test"},   {"tes", "test"},  {"instal", "install"},
        {"verison", "version"}, {"biuld", "build"}, {"bld", "build"}, {"tst", "test"},
        {"tast", "test"},       {"inf", "info"},    {"xyz", ""},      {"", ""},
        {"instll", "install"},  {"instxyz", ""},    {"test", ""},     {std::string(100000, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(closest(c.word, tools), c.expected);
    }
    // Two candidates one edit away each: no guess between them.
    EXPECT_EQ(closest("tet", {"test", "text"}), "");
    EXPECT_EQ(did_you_mean("aap", {"project", "app", "provide"}), "Did you mean \"app\"?");
    EXPECT_EQ(did_you_mean("zzz", {"project", "app", "provide"}), "");
    // Characters, not bytes: an accented letter is one edit away.
    EXPECT_EQ(closest("t\u00e9st", tools), "test");
}

// A short word is a slip only from a candidate that begins as it does, so
// that a word of its own is not taken for another; failing an edit, the one
// candidate that the word shortens is meant.
TEST(Closest, ShortWordsAndShortenedOnes) {
    const StringList commands{"project", "homepage", "app", "provide", "require", "dist"};
    struct Case {
        std::string word;
        StringList candidates;
        std::string expected;
    };
    const Case cases[] = {
        {"list", commands, ""},      // one edit from "dist", but its own word
        {"Dist", commands, "dist"},  // a capital is the same first letter
        {"ap", commands, "app"},
        {"st", {"list", "get", "set", "reset"}, "set"},
        {"gett", {"list", "get", "remove"}, "get"},
        {"-loc", {"-local"}, "-local"},          // the beginning of an option
        {"pkg", {"app", "package"}, "package"},  // its first letter and others in order
        {"pr", commands, ""},                    // the beginning of two
        {"pe", {"package"}, ""},                 // two letters shorten by their beginning only
        {"gkp", {"package"}, ""},
        {"ppkg", {"package"}, ""},  // not in order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(closest(c.word, c.candidates), c.expected);
    }
    EXPECT_EQ(valid_names_note("instal", {"install", "src"}, "the project's distributions"),
              "\nThe project's distributions are: install, src.\nDid you mean \"install\"?");
    EXPECT_EQ(valid_names_note("x", {}, "the project's distributions"), "\nThe project's distributions are: none.");
}

TEST(ValidUtf8, WellFormedOnly) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},  // three and four bytes, the highest code point
        {"caf\xe9", false},                                        // Latin-1
        {"\xc3", false},                                           // cut short
        {"\xc0\xaf", false},                                       // overlong
        {"\xe0\x80\xaf", false},                                   // overlong in three bytes
        {"\xed\xa0\x80", false},                                   // a surrogate
        {"\xf4\x90\x80\x80", false},                               // above U+10FFFF
        {"\x80", false},                                           // a stray continuation byte
        {"\xe2\x82", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(valid_utf8(c.text), c.valid);
    }
}
