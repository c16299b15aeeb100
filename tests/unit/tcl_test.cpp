// The Tcl layer: lists, patterns, versions, dictionary order, glob, and errors
// crossing between C++ and Tcl.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"
#include "support/tcl_unicode.hpp"
#include "support/tcl_version.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

// Checks the Tcl wrappers against literal expectations and, where Tcl itself is the judge, against
// answers fetched from a real interpreter while the test runs. Those oracle tests send the same
// words through tcl::host() or a local tcl::Interp and compare results, so they pin agreement with
// Tcl rather than fixed text. Tests that define commands or procedures do so in an interpreter of
// their own, and the glob tests build their entries in a temporary directory. Loops put the
// current input into SCOPED_TRACE, since one assertion line serves many cases.
TEST(TclLists, QuotingRoundTrips) {
    const StringList items{"plain", "", "two words", "{brace", "back\\slash", "$dollar [cmd]", "new\nline", "}"};
    std::string list = tcl::merge(items);
    EXPECT_EQ(tcl::split(list), items);
    EXPECT_EQ(tcl::element("a b"), "{a b}");
    EXPECT_EQ(tcl::element(""), "{}");
    EXPECT_EQ(tcl::element("x"), "x");
    EXPECT_THROW(tcl::split("{unbalanced"), Error);
}

// Plain lists are split without Tcl; each case is split as Tcl's own llength
// and lindex see it.
TEST(TclLists, PlainListsSplitAsTclSplitsThem) {
    // Characters that are special to Tcl scripts are ordinary in a list: "$a [b] c;d" has the
    // three elements $a, [b] and c;d. Braces and quotes group only at the start of an element, so
    // a{b c} splits into a{b and c}.
    const StringList cases{"",        " \t\n", "a",         "  a  b\tc\n", "x\v\fy\rz",     "$a [b] c;d", "a#b #c",
                           "{a b} c", "a\\ b", "\"q r\" s", "a{b c}",      "caf\xc3\xa9 x", "a\x01b"};
    for (const std::string& list : cases) {
        SCOPED_TRACE(list);
        StringList want;
        // The list travels as one word of the call and is not parsed as script text, so its
        // dollars and brackets reach llength and lindex unchanged.
        int n = std::stoi(tcl::host().call({"llength", list}));
        for (int i = 0; i < n; ++i) want.push_back(tcl::host().call({"lindex", list, std::to_string(i)}));
        EXPECT_EQ(tcl::split(list), want);
    }
}

// Covers the rules the wrappers must share with Tcl: pattern matching, version order, dictionary
// order and character checks.
TEST(TclRules, MatchVersionsAndOrder) {
    EXPECT_TRUE(tcl::string_match("linux-*", "linux-glibc2.36-x86_64"));
    EXPECT_FALSE(tcl::string_match("Linux-*", "linux-x"));
    // The third argument makes the match ignore case; without it the same pattern fails on the
    // line above.
    EXPECT_TRUE(tcl::string_match("Linux-*", "linux-x", true));
    // The backslash makes the star literal, [b-d] takes the c, and the question mark takes the z.
    EXPECT_TRUE(tcl::string_match("a\\*[b-d]?", "a*cz"));
    // Version parts compare as numbers, so 10 is above 9 although it sorts first as text.
    EXPECT_EQ(tcl::vcompare("8.10", "8.9"), 1);
    // An alpha release comes before the release it leads to.
    EXPECT_EQ(tcl::vcompare("8.6a1", "8.6"), -1);
    // A bare requirement reaches up to the next major version, while a trailing hyphen, as in the
    // next check, leaves the upper end open. 9.0 fails because the major version differs.
    EXPECT_TRUE(tcl::vsatisfies("8.6.13", {"8.6"}));
    EXPECT_TRUE(tcl::vsatisfies("8.6.13", {"8.5-"}));
    EXPECT_FALSE(tcl::vsatisfies("8.6.13", {"9.0"}));
    // Dictionary order ignores case and compares runs of digits as numbers, which puts X9y before
    // x10y. The sort works in place.
    StringList names{"x10y", "X9y", "a", "B"};
    tcl::dictionary_sort(names);
    EXPECT_EQ(names, (StringList{"a", "B", "X9y", "x10y"}));
    EXPECT_TRUE(tcl::alnum_or("Ünï-1.x_", "-._"));
    EXPECT_FALSE(tcl::alnum_or("a b", "-._"));
    // An empty text is refused although it holds no wrong character, so callers need no separate
    // check for emptiness.
    EXPECT_FALSE(tcl::alnum_or("", "-._"));
}

TEST(TclGlob, DotFilesBracesAndTypes) {
    ScopedTempDir tmp;
    const std::string& dir = tmp.path();
    writefile(dir + "/a.tcl", "");
    writefile(dir + "/.hidden.tcl", "");
    writefile(dir + "/b.txt", "");
    // A directory whose name fits the file pattern: only the type filter can tell it from a.tcl.
    make_directories(dir + "/c.tcl");
    StringList all = tcl::glob(dir, {"*.tcl"});
    EXPECT_EQ(all.size(), 2u);  // a.tcl and the directory, not the dot file
    EXPECT_EQ(tcl::glob(dir, {"*.tcl"}, "f"), StringList{dir + "/a.tcl"});
    // An alternative that matches nothing adds nothing and raises no error; a pattern without
    // matches likewise gives an empty list.
    EXPECT_EQ(tcl::glob(dir, {"{b,zz}.txt"}), StringList{dir + "/b.txt"});
    EXPECT_TRUE(tcl::glob(dir, {"none*"}).empty());
}

// An Error thrown in a C++ command passes through Tcl as a Tcl error and must come out of eval
// with its code still a list of two elements and its message unchanged.
TEST(TclErrors, CodesSurviveTheRoundTrip) {
    tcl::Interp interp;
    interp.create_command("fail", [](const StringList& args) -> std::string {
        // The arguments come without the command name: for "fail x" the first one is x.
        throw Error({"PARMSET", "BADFILE"}, "bad " + args.at(0));
    });
    try {
        interp.eval("fail x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), (StringList{"PARMSET", "BADFILE"}));
        EXPECT_EQ(e.message(), "bad x");
        // The trace must hold the stack text that Tcl adds while the error unwinds, not just the
        // message.
        EXPECT_NE(e.trace().find("while executing"), std::string::npos) << e.trace();
    }
    try {
        interp.eval("nosuchcommand");
        FAIL();
    } catch (const Error& e) {
        // Errors raised by Tcl itself carry Tcl's own error code, here joined into one list for
        // the comparison.
        EXPECT_EQ(tcl::merge(e.code()), "TCL LOOKUP COMMAND nosuchcommand");
    }
    // Each argument stays a single word whatever it holds: the text is nine characters long, with
    // its blanks and angle brackets counted.
    EXPECT_EQ(interp.call({"string", "length", "a <b> | c"}), "9");
}

TEST(TclChars, ClassesOfEveryScript) {
    using tcl::CharClass;
    // The last argument names extra characters to accept; without it the underscore would fail the
    // alnum class.
    EXPECT_TRUE(tcl::all_chars("Grüße_8", CharClass::alnum, "_"));
    EXPECT_FALSE(tcl::all_chars("a b", CharClass::alnum));
    // No characters means no, unlike Tcl's "string is" without -strict, which accepts an empty
    // text.
    EXPECT_FALSE(tcl::all_chars("", CharClass::alnum));
    EXPECT_TRUE(tcl::any_char("a\u00a0b", CharClass::space));  // a no-break space
    EXPECT_FALSE(tcl::any_char("ab", CharClass::space));
}

TEST(TclChars, AsciiClassesAreTclsOwn) {
    tcl::Interp interp;
    // Starts above NUL and stops before 0x80, where a single byte is no longer a whole UTF-8
    // character. With one character per text, all_chars and any_char both come down to the class
    // test itself.
    for (int c = 1; c < 0x80; ++c) {
        std::string ch(1, static_cast<char>(c));
        SCOPED_TRACE(c);
        EXPECT_EQ(tcl::all_chars(ch, tcl::CharClass::alnum), interp.call({"string", "is", "alnum", ch}) == "1");
        EXPECT_EQ(tcl::any_char(ch, tcl::CharClass::space), interp.call({"string", "is", "space", ch}) == "1");
    }
}

// Case conversion gives what Tcl's string commands give; a character beyond
// the Basic Multilingual Plane, and the bytes of a broken one, stay as they
// are (Tcl's own conversion ran past the end of such a text).
TEST(TclChars, CaseConvertsAsTclDoes) {
    tcl::Interp interp;
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
    // Capital sigma has two lower-case forms and the digraph at the end has a title-case form as
    // well, so Tcl's choice is the expected one.
    for (const std::string text : {ascii, std::string("Grüße, ÀÉÎ, ΣΑΣ, Ǆ")}) {
        EXPECT_EQ(tcl::to_lower(text), interp.call({"string", "tolower", text}));
        EXPECT_EQ(tcl::to_upper(text), interp.call({"string", "toupper", text}));
    }
    // The four bytes in the middle are one character beyond the Basic Multilingual Plane. The
    // letters on both sides must still be converted, including the two-byte one after it.
    EXPECT_EQ(tcl::to_lower("A\xf0\x9f\x98\x80\xc3\x84"), "a\xf0\x9f\x98\x80\xc3\xa4");
    // This character does have an upper-case form in Unicode, yet it must stay as it is.
    EXPECT_EQ(tcl::to_upper("x\xf0\x90\x90\xa8y"), "X\xf0\x90\x90\xa8Y");
    // The explicit length keeps the NUL inside the text; conversion must go on past it and reach
    // the B.
    EXPECT_EQ(tcl::to_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
    // A lead byte followed by 27 continuation bytes makes 28 bytes that form no valid character.
    // They must come back untouched, and the Z after them must still be lowered.
    std::string broken = "\xf0" + std::string(27, '\xb7') + "Z";
    EXPECT_EQ(tcl::to_lower(broken), broken.substr(0, 28) + "z");
}

TEST(TclNesting, BracketsBracesAndParenthesesCountEscapesDoNot) {
    // The depth is the deepest point reached, with all kinds of brackets counted together: "a {b
    // {c [d]}}" has two braces and one bracket open at the d, hence 3. Surplus closers do not take
    // the count below zero, so "]]] [x]" still gives 1, and openers that are never closed count
    // too.
    const std::pair<const char*, int> cases[] = {
        {"", 0},           {"set a 1", 0},   {"a [b [c]]", 2}, {"a {b {c [d]}}", 3},
        {"$a($b($c))", 2}, {"\\[\\[\\[", 0}, {"]]] [x]", 1},   {"{{{", 3},
    };
    for (const auto& [script, depth] : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(tcl::nesting_depth(script), depth);
    }
    // Only a range is pinned: the limit must allow some nesting and stay at 1000 or below.
    EXPECT_GE(tcl::nesting_limit(), 1);
    EXPECT_LE(tcl::nesting_limit(), 1000);
}

TEST(TclConversions, BooleansIntegersNamesAndProcedureCopies) {
    // An empty optional means the text is no boolean, which callers can tell apart from false.
    const std::pair<const char*, std::optional<bool>> booleans[] = {
        {"1", true},        {"yes", true},        {"On", true},
        {"0", false},       {"false", false},     {"no", false},
        {"", std::nullopt}, {"2x", std::nullopt}, {"maybe", std::nullopt},
    };
    for (const auto& [text, value] : booleans) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tcl::to_boolean(text), value);
    }
    EXPECT_EQ(tcl::to_int("42"), 42);
    // Surrounding blanks are accepted and a 0x prefix reads as hexadecimal, but a fraction raises
    // with Tcl's own wording.
    EXPECT_EQ(tcl::to_int(" -7 "), -7);
    EXPECT_EQ(tcl::to_int("0x10"), 16);
    EXPECT_EQ(ErrorOf([] { tcl::to_int("4.5"); }).message(), "expected integer but got \"4.5\"");

    tcl::Interp interp;
    interp.eval("proc taken1 {} {}; proc taken2_x {} {}");
    // A name is free only if it and its form with each given suffix are both unused. taken1 is a
    // command itself, and taken2 is ruled out by taken2_x.
    std::string name = interp.unused_name("taken", {"_x"});
    EXPECT_FALSE(interp.has_command(name));
    EXPECT_FALSE(interp.has_command(name + "_x"));
    EXPECT_NE(name, "taken1");

    interp.eval("namespace eval ns { proc greet {who {how Hi}} { return \"$how $who\" } }");
    // The copy is a list of command words under the new name, with argument defaults and body kept
    // exactly, so calling it defines the procedure without quoting anything again.
    StringList copy = tcl::proc_copy(interp, "::ns::greet", "hello");
    EXPECT_EQ(copy, (StringList{"proc", "hello", "who {how Hi}", " return \"$how $who\" "}));
    interp.call(copy);
    EXPECT_EQ(interp.eval("hello you"), "Hi you");
}

// Most globs are answered without the glob command; every answer must be the
// command's own, for every kind of entry and pattern.
TEST(TclGlob, AnswersAsTheGlobCommandDoes) {
    ScopedTempDir tmp;
    const std::string dir = tmp.path();
    namespace fs = std::filesystem;
    for (const char* d : {"lib", "lib/pkg one", "lib/[x]", "lib/.hidden", "lib/b$c", "docs", "docs/man1"})
        fs::create_directories(dir + "/" + d);
    for (const char* f : {"lib/a.tcl", "lib/.dot.tcl", "lib/pkg one/x.tcl", "docs/r.html", "docs/man1/p.html", "top"})
        writefile(dir + "/" + f, "x");
    // One link leads to a directory, the other to a target that does not exist. Together they show
    // whether links are followed and whether a dangling one is listed as Tcl lists it.
    fs::create_directory_symlink(dir + "/docs", dir + "/lib/linked");
    fs::create_symlink(dir + "/nowhere", dir + "/lib/dangling");

    const std::vector<std::string> patterns{"lib/*",     "*",          "lib/*.tcl", "lib/pkg one/*", "docs/man*",
                                            "lib/?.tcl", "lib/[a-c]*", "missing/*", "top/*",         "lib/linked/*",
                                            "lib/\\[*",  "*/*",        "*/*/*",     "l*/p*/*.tcl",   "*/man1/*",
                                            "lib/*/*",   "*/linked/*", "d*/*/p.*",  "lib/*/x.tcl",   "*/.*",
                                            "lib/.*/*",  "top/*/*"};
    // Results begin with the directory, so the spellings with a trailing slash or ".." check that
    // this prefix comes out as Tcl writes it. The absent directory must give an empty list.
    const std::vector<std::string> dirs{dir, dir + "/", dir + "/lib/..", dir + "/absent"};
    for (const auto& d : dirs)
        for (const auto& p : patterns)
            for (const std::string types : {"", "f", "d"}) {
                SCOPED_TRACE(d + " " + p + " -types " + types);
                StringList words{"glob", "-nocomplain"};
                // An empty type means no filter, so the option is left out altogether.
                if (!types.empty()) words.insert(words.end(), {"-types", types});
                words.insert(words.end(), {"-directory", d, "--", p});
                // Lists compare element by element, so the order must agree as well as the names.
                EXPECT_EQ(tcl::glob(d, {p}, types), tcl::split(tcl::host().call(words)));
            }
    // With several patterns, the combined answer must also follow the command's order.
    StringList both = tcl::split(tcl::host().call({"glob", "-nocomplain", "-directory", dir, "--", "lib/*", "docs/*"}));
    EXPECT_EQ(tcl::glob(dir, {"lib/*", "docs/*"}), both);
}

// Names that are no UTF-8 come back as their bytes, at every level and also
// where the glob command answers (braces), where Tcl itself would give
// names that lead nowhere.
TEST(TclGlob, NamesKeepTheirBytes) {
    ScopedTempDir tmp;
    const std::string dir = tmp.path();
    // The same accented letter as a lone Latin-1 byte and as valid UTF-8, plus two bytes that
    // occur in no UTF-8 text. All must come back byte for byte.
    const std::string latin1 = "caf\xe9.txt", utf8 = "caf\xc3\xa9.txt", odd = "\xff\xfe";
    std::filesystem::create_directories(dir + "/" + odd);
    for (const auto& f : {latin1, utf8, odd + "/in.txt", std::string("plain.txt")}) writefile(dir + "/" + f, "x");
    // Directory order is not fixed, so results with more than one name are sorted before
    // comparing. The lambda takes its list by value and leaves the caller's alone.
    auto sorted = [](StringList l) {
        std::sort(l.begin(), l.end());
        return l;
    };
    EXPECT_EQ(sorted(tcl::glob(dir, {"*.txt"})), sorted({dir + "/" + latin1, dir + "/" + utf8, dir + "/plain.txt"}));
    EXPECT_EQ(tcl::glob(dir, {"*/*"}), StringList{dir + "/" + odd + "/in.txt"});
    EXPECT_EQ(tcl::glob(dir, {"*"}, "d"), StringList{dir + "/" + odd});
    EXPECT_EQ(sorted(tcl::glob(dir, {"{caf*,none}"})), sorted({dir + "/" + latin1, dir + "/" + utf8}));
    EXPECT_EQ(tcl::glob(dir, {"{*/in.txt,none}"}), StringList{});  // Tcl cannot enter that directory
}

// Most version checks are answered by the rules alone; every answer must be
// the package command's own.
TEST(TclVersions, SatisfiesAsThePackageCommandDoes) {
    // Includes leading zeros, trailing zero parts, alpha and beta marks, and a number too large
    // for 64 bits, which integer arithmetic would get wrong.
    const StringList versions{"0",
                              "1",
                              "8",
                              "8.5",
                              "8.6",
                              "8.6.0",
                              "8.6.13",
                              "8.6a1",
                              "8.6b2",
                              "8.6b1.2",
                              "8.10",
                              "9",
                              "9.0",
                              "9.0a0",
                              "08.6",
                              "8.06",
                              "8.6.00",
                              "10",
                              "1.2.3.4",
                              "8a1",
                              "8b1",
                              "0.0a0",
                              "123456789012345678901.1"};
    StringList reqs = versions;
    // Walks versions, not reqs, because appending to a vector while iterating over it would
    // invalidate the iterators. Each version gives a bare, an open and eight bounded requirements;
    // some ranges run backwards, such as 9-8.
    for (const auto& a : versions) {
        reqs.push_back(a + "-");
        for (const char* b : {"8", "8.6", "8.6a1", "9", "9.0a0", "8.6.13", "10", "0"}) reqs.push_back(a + "-" + b);
    }
    for (const auto& v : versions)
        for (const auto& r : reqs) {
            SCOPED_TRACE(v + " " + r);
            EXPECT_EQ(tcl::vsatisfies(v, {r}), tcl::host().call({"package", "vsatisfies", v, r}) == "1");
        }
    // One matching requirement is enough: 9 fails, but 8.5 holds.
    EXPECT_TRUE(tcl::vsatisfies("8.6.13", {"9", "8.5"}));
    EXPECT_FALSE(tcl::vsatisfies("8.4", {"9", "8.5"}));
    // Malformed input is the package command's to report.
    for (const auto& [v, r] : std::vector<std::pair<std::string, std::string>>{
             {"8.x", "8"}, {"8", "8.x"}, {"8..6", "8"}, {"8.6", "8-9-10"}, {"8a1b2", "8"}, {"8.6", "-8"}, {"", "8"}}) {
        SCOPED_TRACE(v + " " + r);
        // Turns the outcome into a value so that both sides can be compared; a call that does not
        // raise gives the marker "no error".
        Error e = [&] {
            try {
                tcl::vsatisfies(v, {r});
            } catch (const Error& e) {
                return e;
            }
            return Error({"NONE"}, "no error");
        }();
        Error expected = [&] {
            try {
                tcl::host().call({"package", "vsatisfies", v, r});
            } catch (const Error& e) {
                return e;
            }
            return Error({"NONE"}, "no error");
        }();
        EXPECT_EQ(e.message(), expected.message());
        // Without this check, two calls that both failed to raise would compare as equal.
        EXPECT_NE(e.message(), "no error");
    }
}

// The answers that never raise tell a version and a requirement exactly
// where the package command accepts them.
TEST(TclVersions, ValidityIsAnsweredWithoutRaisingAsThePackageCommandJudges) {
    // Reduces a command to whether it raises; its result is ignored, so a plain "0" still counts
    // as accepted.
    auto accepted = [](const StringList& words) {
        try {
            tcl::host().call(words);
            return true;
        } catch (const Error&) {
            return false;
        }
    };
    const StringList good{
        "0", "8", "8.6", "8.6.13", "08.6", "8.6a1", "8.6b2", "8b1", "8.6b1.2", "1.2.3.4", "123456789012345678901.1"};
    const StringList bad{"",    "8.",  ".8",   "8..6", "8.6a", "8a1b2", "8a.1",  "8.a1", "8aa1", "a",
                         "8.x", "8-9", " 8.6", "8.6 ", "+8.6", "8,6",   "8.6\n", "-1",   "8.6-", "8ab"};
    for (const auto& v : good) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(tcl::valid_version(v));
        // Comparing a version with itself leaves its syntax as the only reason to raise.
        EXPECT_TRUE(accepted({"package", "vcompare", v, v}));
    }
    for (const auto& v : bad) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(tcl::valid_version(v));
        EXPECT_FALSE(accepted({"package", "vcompare", v, v}));
    }
    for (const std::string r :
         {"8.6", "8.6-", "8.6-9", "8.6a1-9b2", "0-0", "8-8.x", "-8", "8-9-10", "-", "", "8.6--"}) {
        SCOPED_TRACE(r);
        // The version 1 is valid, so only the requirement can make the command raise.
        EXPECT_EQ(tcl::valid_requirement(r), accepted({"package", "vsatisfies", "1", r}));
    }
    EXPECT_TRUE(tcl::valid_requirement("8.6-9"));
    EXPECT_FALSE(tcl::valid_requirement("8-9-10"));

    EXPECT_TRUE(tcl::satisfies("8.6.13", {"9", "8.5"}));
    EXPECT_FALSE(tcl::satisfies("8.4", {"9", "8.5"}));
    // Where the package command raises, the answer is no.
    EXPECT_FALSE(tcl::satisfies("hello world", {"8"}));
    EXPECT_FALSE(tcl::satisfies("8.6", {"8.x"}));
    // The first requirement alone would be met; the malformed second one still turns the whole
    // answer to no.
    EXPECT_FALSE(tcl::satisfies("8.6", {"8", "8.x"}));
    EXPECT_FALSE(tcl::satisfies("8.6", {}));
}

// A script evaluated again reuses what Tcl compiled for it, and still sees
// the commands as they are now, also when an evaluation inside it fills the
// table of kept scripts past its size.
TEST(TclEval, ScriptsEvaluatedAgainSeeTheCommandsAsTheyAreNow) {
    tcl::Interp interp;
    interp.eval("proc f {} {return 1}");
    // The same text "f" is evaluated after each change: it must follow the redefinition and then
    // fail once the command is gone.
    EXPECT_EQ(interp.eval("f"), "1");
    interp.eval("proc f {} {return 2}");
    EXPECT_EQ(interp.eval("f"), "2");
    interp.eval("rename f {}");
    EXPECT_THROW(interp.eval("f"), Error);
    // Runs while the script "many" is itself being evaluated, and evaluates 5000 different texts
    // through the same interpreter. The outer script must survive whatever that does to the kept
    // scripts. The lambda holds interp by reference, so the command must not outlive it.
    interp.create_command("many", [&](const StringList&) {
        for (int i = 0; i < 5000; ++i) interp.eval("set x " + std::to_string(i));
        return std::string("done");
    });
    EXPECT_EQ(interp.eval("many"), "done");
    // The second run meets the table as the first one left it.
    EXPECT_EQ(interp.eval("many"), "done");
    EXPECT_EQ(interp.eval("set x"), "4999");
}
