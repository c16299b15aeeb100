// The macro processor and the HTML macro set: scanning, the expander's error
// texts, contexts, two-pass expansion, resets, and every HTML macro.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "docs/macro.hpp"
#include "docs/macroset_html.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"
#include "test_support.hpp"

namespace {

// A processor as the document formats use it: "<" and ">" and the HTML set.
class MacroTest : public ::testing::Test {
protected:
    // macroset() only registers the installer, which runs at the next reset(). The reset therefore
    // has to come last, or the HTML macros would not exist in the interpreter the tests use.
    void SetUp() override {
        m.set_brackets("<", ">");
        m.macroset(macroset_html::install);
        m.reset();
    }
    Macro m;
};

TEST(MacroDefaults, BracketsAreDoubledUntilSetAndTextWithoutThemPassesUnchanged) {
    Macro m;
    EXPECT_EQ(m.lb(), "<<");
    EXPECT_EQ(m.rb(), ">>");
    EXPECT_EQ(m.expandonce("a <b> c"), "a <b> c");
    // expand() runs the text twice and returns the output of the second pass, so the macro prints
    // 2. Once expand() has returned, pass() reads 1 again.
    EXPECT_EQ(m.expand("x <<pass>> y"), "x 2 y");
    EXPECT_EQ(m.pass(), 1);
}

// A right bracket with no left bracket before it is ordinary text, in one pass as in two.
TEST_F(MacroTest, PlainTextComesBackUnchanged) {
    const std::string text = "no macros here\n\ttab & > stray\n";
    EXPECT_EQ(m.expandonce(text), text);
    EXPECT_EQ(m.expand(text), text);
}

// The first right bracket ends a macro only where the text so far is a complete Tcl command. In
// both cases the one after "a" still sits inside an open quote or brace, so it goes into the link
// text, and Tcl strips the quoting itself.
TEST_F(MacroTest, RightBracketInsideQuotesOrBracesDoesNotEndTheMacro) {
    EXPECT_EQ(m.expand("<link http://x \"a > b\">"), "<a href=\"http://x\">a > b</a>");
    EXPECT_EQ(m.expand("<link http://x {a>b}>!"), "<a href=\"http://x\">a>b</a>!");
}

TEST_F(MacroTest, FailingMacroReportsLineColumnAndTheCutMacroText) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"ab\ncd <nosuch 1>",
         "Error in macro at line 2, column 3:\n<nosuch 1>\n"
         "--> invalid command name \"nosuch\""},
        // Cut to 30 bytes, then "..." appended.
        {"\t<nosuch 123456789 123456789 123456789>",
         "Error in macro at line 1, column 1:\n<nosuch 123456789 123456789 123...>\n"
         "--> invalid command name \"nosuch\""},
        // The cut counts bytes, not characters.
        {"<nosuch \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9>",
         "Error in macro at line 1, column 0:\n<nosuch "
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9...>\n"
         "--> invalid command name \"nosuch\""},
        {"<!-- a comment -->",
         "Error in macro at line 1, column 0:\n<!-- a comment -->\n"
         "--> invalid command name \"!--\""},
        {"x\n\n  <b>\n  <link>",
         "Error in macro at line 4, column 2:\n<link>\n"
         "--> wrong # args: should be \"link url ?text?\""},
        {"<expand a b>",
         "Error in macro at line 1, column 0:\n<expand a b>\n"
         "--> wrong # args: should be \"expand text\""},
        {"<pass 1>",
         "Error in macro at line 1, column 0:\n<pass 1>\n"
         "--> wrong # args: should be \"pass\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both calls must give the same text, but only expand() marks the error as k_syntax. From
        // expandonce() it stays an ordinary error.
        Error once = ErrorOf([&] { m.expandonce(c.text); });
        EXPECT_EQ(once.message(), c.message);
        EXPECT_FALSE(once.is(tier::k_syntax));
        Error twice = ErrorOf([&] { m.expand(c.text); });
        EXPECT_EQ(twice.message(), c.message);
        EXPECT_TRUE(twice.is(tier::k_syntax));
    }
}

// The open brace swallows the right bracket, so the scanner reaches the end of the text without a
// macro. That is why the quoted macro is an empty pair of brackets and the text read so far
// follows the reason. Here the cut comes after 40 bytes with the left bracket included: "<b {" is
// 4, three groups of digits with their spaces are 33, and "012" makes 40. The cut form ends in
// "..." and a newline, the short form in neither.
TEST_F(MacroTest, UnfinishedMacroIsAReadingErrorThatStaysOrdinary) {
    Error short_one = ErrorOf([&] { m.expand("text\n<b {unclosed>"); });
    EXPECT_EQ(short_one.message(),
              "Error in reading macro at line 2, column 0:\n<>\n"
              "--> Unexpected EOF in macro:\n<b {unclosed>");
    EXPECT_FALSE(short_one.is(tier::k_syntax));
    Error long_one = ErrorOf([&] { m.expand("<b {0123456789 0123456789 0123456789 0123456789>"); });
    EXPECT_EQ(long_one.message(),
              "Error in reading macro at line 1, column 0:\n<>\n"
              "--> Unexpected EOF in macro:\n<b {0123456789 0123456789 0123456789 012...\n");
}

TEST_F(MacroTest, UnbalancedContextsFailTheExpansion) {
    // Contexts still open are noticed only when the text has ended, so these messages carry no
    // line or column. Several leftover names are listed in the order they were pushed.
    EXPECT_EQ(ErrorOf([&] { m.expand("<listing>a\nb"); }).message(),
              "The following context pushed by the macros was not popped: listing.");
    EXPECT_EQ(ErrorOf([&] { m.expand("<macro cpush x><macro cpush y>"); }).message(),
              "The following contexts pushed by the macros were not popped: x,y.");
    // The expansion runs in a context of its own named "expand". Popping it by name succeeds as a
    // macro, and the surplus pop is found only at the end.
    EXPECT_EQ(ErrorOf([&] { m.expandonce("<macro cpop expand>"); }).message(),
              "The macros popped 1 more context than they had pushed.");
    // Popping under the wrong name fails inside the macro itself, so this error does have a
    // location and the k_syntax mark.
    Error mismatch = ErrorOf([&] { m.expand("text\n</listing>"); });
    EXPECT_TRUE(mismatch.is(tier::k_syntax));
    EXPECT_NE(mismatch.message().find("Error in macro at line 2, column 0:\n</listing>\n--> "), std::string::npos)
        << mismatch.message();
    EXPECT_NE(mismatch.message().find("cpop context mismatch: expected expand, got listing"), std::string::npos)
        << mismatch.message();
    // Nothing of a failed expansion is left behind for the next one.
    EXPECT_EQ(m.expand("<b x>"), "<b>x</b>");
    // The name ":0" is what cname() gives outside an expansion, so the contexts pushed by the
    // failed texts above, such as listing, x and y, are gone.
    EXPECT_EQ(m.cname(), ":0");
}

TEST_F(MacroTest, LocationsCountTheWholeExpansionAcrossListings) {
    Error after = ErrorOf([&] { m.expand("<listing>\none\ntwo\n</listing>\nthree <nosuch>"); });
    EXPECT_EQ(after.message().substr(0, after.message().find('\n')), "Error in macro at line 5, column 6:");
    Error inside = ErrorOf([&] { m.expand("1\n<listing>\none\n  <nosuch></listing>"); });
    EXPECT_EQ(inside.message().substr(0, inside.message().find('\n')), "Error in macro at line 4, column 2:");
    EXPECT_EQ(m.expandonce("a\nb<macro where>"), "a\nb3 2 1");
}

TEST_F(MacroTest, NestedFailureIsPartOfTheCallingMacrosMessage) {
    Error e = ErrorOf([&] { m.expand("x\n  <def {a\n<nosuch>}>"); });
    EXPECT_TRUE(e.is(tier::k_syntax));
    EXPECT_EQ(e.message(),
              "Error in macro at line 2, column 2:\n<def {a\n<nosuch>}>\n"
              "--> Error in macro at line 2, column 0:\n<nosuch>\n"
              "--> invalid command name \"nosuch\"");
}

TEST_F(MacroTest, TwoPassesRunEveryMacroTwiceWithThePassCommandBetween) {
    std::string trace;
    m.set_passcommand([&] { trace += "|cmd(" + std::to_string(m.pass()) + ")|"; });
    m.reset();
    // The variable outlives the first pass, so the increment runs once in each: n is 1 after pass
    // 1 and 2 in pass 2, whose output is the one returned. The pass command runs between them,
    // while pass() still reads 1.
    m.eval("set n 0");
    EXPECT_EQ(m.expand("<do {incr n}><pass>:<eval set n>"), "2:2");
    EXPECT_EQ(m.pass(), 1);
    EXPECT_EQ(trace, "|cmd(1)|");
    EXPECT_EQ(m.expandonce("<pass>"), "1");

    // A failure in pass 1 comes before the pass command; the pass stays where it failed.
    trace.clear();
    ErrorOf([&] { m.expand("<if {[pass] == 1} nosuch>"); });
    EXPECT_EQ(trace, "");
    EXPECT_EQ(m.pass(), 1);
    // This text is harmless in pass 1, so the pass command has already run when pass 2 fails, and
    // pass() stays at 2. The next expansion must therefore set the pass itself and not rely on
    // what the last one left.
    ErrorOf([&] { m.expand("<if {[pass] == 2} nosuch>"); });
    EXPECT_EQ(trace, "|cmd(1)|");
    EXPECT_EQ(m.pass(), 2);
}

TEST_F(MacroTest, ResetGivesAFreshInterpreterWithTheRegisteredSets) {
    m.expand("<do {proc mine {} {return ok}}><do {set v 1}>");
    // Procedures and variables made by one expansion last into the next; only a reset clears them,
    // as the checks after it show.
    EXPECT_EQ(m.expand("<mine>"), "ok");
    int installs = 0;
    m.macroset([&](Macro& p) {
        ++installs;
        p.proc("late", "", "return late");
    });
    EXPECT_EQ(installs, 0);
    m.reset();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(m.expand("<late><b>"), "late<b>");
    EXPECT_NE(ErrorOf([&] { m.expand("<mine>"); }).message().find("invalid command name \"mine\""), std::string::npos);
    EXPECT_EQ(m.eval("info exists v"), "0");
    // A reset asked for by a macro replaces the interpreter that is running it.
    EXPECT_EQ(m.expand("<do {set w 1}><macro reset><info exists w>"), "0");
}

TEST_F(MacroTest, CommandSetAppliesFromTheNextReset) {
    // The interpreter is a safe one by default. set_commands() only records the choice, because
    // the command set is fixed when reset() builds the interpreter, so the second check still sees
    // the old one.
    EXPECT_EQ(m.eval("interp issafe"), "1");
    m.set_commands("all");
    EXPECT_EQ(m.eval("interp issafe"), "1");
    m.reset();
    EXPECT_EQ(m.eval("interp issafe"), "0");
    EXPECT_EQ(m.expand("<b x>"), "<b>x</b>");
}

TEST(MacroCommands, NoneLeavesOnlyTheProcessorsOwnMacros) {
    Macro m;
    m.set_brackets("<", ">");
    m.set_commands("none");
    m.reset();
    // A nested expansion does not start passes of its own: it sees the pass of the expansion
    // around it, so both numbers are 2.
    EXPECT_EQ(m.expand("<pass>:<expand {<pass>}>"), "2:2");
    EXPECT_NE(m.expand("<macro cname>"), "");
    try {
        m.expand("<set x 1>");
        ADD_FAILURE() << "set is visible";
    } catch (const Error& e) {
        EXPECT_NE(e.message().find("invalid command name \"set\""), std::string::npos);
    }
}

TEST_F(MacroTest, TemplatesAndMacroOperationsAreAvailableToMacros) {
    EXPECT_EQ(m.expand("<template greet {who} {Hello, $who!}><greet World>"), "Hello, World!");
    // The "|<--" line marks the left margin at column 4. The next line is indented by 6, so 2
    // spaces remain, and [b x] is run as a command.
    EXPECT_EQ(m.expand("<tsubst {\n    |<--\n      [b x]}>"), "  <b>x</b>");
    // Output goes to the innermost context until it is popped: cappend adds "abc", cget adds "v",
    // and cpop hands back "abcv". After that the expansion's own context is on top again.
    EXPECT_EQ(m.expand("<macro cpush c><macro cappend abc><macro cset k v><macro cget k>"
                       "<macro cpop c>|<macro cname>"),
              "abcv|expand");
    // The "1" is the answer of cis, captured along with "xy". Pushing and popping d leaves nothing
    // in c.
    EXPECT_EQ(m.expand("<macro cpush c>xy<macro cis c><macro cpush d><macro cpop d>"
                       "<set x [macro cpop c]>=<set x>"),
              "xy1=xy1");
    EXPECT_EQ(m.expand("<macro lb>/<macro rb>"), "</>");
    // The arguments are the alias, its usage text, the least and greatest number of arguments, and
    // the command they are passed to, so this call becomes "string repeat ab 2". In the next check
    // the definition is 33 characters long, which puts the failing macro at column 33.
    EXPECT_EQ(m.expand("<macro smartalias twice {text count} 2 2 string repeat><twice ab 2>"), "abab");
    EXPECT_EQ(ErrorOf([&] { m.expand("<macro smartalias one x 1 1 list><one>"); }).message(),
              "Error in macro at line 1, column 33:\n<one>\n"
              "--> wrong # args: should be \"one x\"");
    // The message lists the subcommands in alphabetical order, so adding, renaming or removing one
    // means changing this text as well.
    EXPECT_EQ(ErrorOf([&] { m.expand("<macro nosuch>"); }).message(),
              "Error in macro at line 1, column 0:\n<macro nosuch>\n"
              "--> unknown or ambiguous subcommand \"nosuch\": must be alias, cappend, cget, cis, "
              "clone, cname, cpop, cpush, cset, cvar, ensemble, errmode, eval, expand, expandfile, "
              "expandonce, lb, pass, proc, rb, reset, smartalias, textcmd, or where");
    EXPECT_EQ(ErrorOf([&] { m.expand("<macro cpush>"); }).message(),
              "Error in macro at line 1, column 0:\n<macro cpush>\n"
              "--> wrong # args: should be \"macro cpush name\"");
    // Context variables vanish with their context.
    EXPECT_NE(ErrorOf([&] {
                  m.expand(
                      "<macro cpush c><macro cset k v><macro cpop c>"
                      "<macro cpush c><macro cget k>");
              })
                  .message()
                  .find("k doesn't exist in this context"),
              std::string::npos);
}

// Each call of f expands a text that calls f again. The nesting limit has to end this as an
// ordinary error before the C++ stack runs out, and the processor must work again afterwards.
TEST_F(MacroTest, RunawayNestingStopsWithAnError) {
    Error e = ErrorOf([&] { m.expand("<do {proc f {} {expand <f>}}><f>"); });
    EXPECT_TRUE(e.is(tier::k_syntax));
    EXPECT_NE(e.message().find("too many nested"), std::string::npos);
    EXPECT_EQ(m.expand("<b ok>"), "<b>ok</b>");
}

// A document may come from someone else's tree: none of these may crash
// tavel, hang it or change the process; each fails as the macro it is.
TEST_F(MacroTest, HostileMacrosFailAsMacros) {
    const std::string deep(40000, '[');
    const std::string shut(40000, ']');
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"<b " + deep + shut + ">", "commands nested too deeply"},
        {"<b " + deep + ">", "commands nested too deeply"},
        {"<::tcl::unsupported::assemble {label a; jump a}>", "invalid command name \"::tcl::unsupported::assemble\""},
        {"<::tcl::encoding::system iso8859-1>", "not allowed to change the system encoding"},
        {"<encoding system iso8859-1>", "invalid command name \"encoding\""},
    };
    // The system encoding belongs to the whole process and not to one interpreter, so it is read
    // from the host interpreter before the cases and compared after them.
    std::string system = tcl::host().eval("encoding system");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        Error e = ErrorOf([&] { m.expand(c.text); });
        EXPECT_TRUE(e.is(tier::k_syntax)) << e.message();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(e.message().rfind("Error in macro at line 1, column 0:\n", 0), 0u) << e.message();
        EXPECT_NE(e.message().find("\n--> " + c.reason), std::string::npos) << e.message();
    }
    EXPECT_EQ(tcl::host().eval("encoding system"), system);
    EXPECT_EQ(m.expand("<b ok>"), "<b>ok</b>");
}

// The limit is set before the reset that builds the interpreter it governs. The loop would need a
// million rounds, far more than 10000 commands. The second reset is needed because the old
// interpreter has used up its count, and even a plain macro would fail in it.
TEST_F(MacroTest, CommandLimitStopsEndlessMacros) {
    m.set_command_limit(10000);
    m.reset();
    Error e = ErrorOf([&] { m.expand("<for {set i 0} {$i < 1000000} {incr i} {set x $i}>"); });
    EXPECT_NE(e.message().find("command count limit exceeded"), std::string::npos) << e.message();
    m.reset();
    EXPECT_EQ(m.expand("<b ok>"), "<b>ok</b>");
}

TEST_F(MacroTest, ExpandfileReadsTheFile) {
    ScopedTempDir dir;
    std::string path = dir / "in.txt";
    writefile(path, "<b bold>\r\nline\n");
    // The carriage return and newline pair is read as one newline, as Tcl does for text files.
    EXPECT_EQ(m.expandfile(path), "<b>bold</b>\nline\n");
    ::unlink(path.c_str());
    Error missing = ErrorOf([&] { m.expandfile(path); });
    EXPECT_TRUE(missing.is(tier::k_posix));
    EXPECT_EQ(missing.message(), "couldn't open \"" + path + "\": no such file or directory");
}

// Only regular files are read, and once the processor is confined to a tree
// only those inside it: anything else reads as a missing file, so that a
// document can neither hang on a device or pipe nor copy a file from outside
// (the environment, keys) into a page.
TEST_F(MacroTest, ExpandfileReadsOnlyRegularFilesInsideItsTree) {
    ScopedTempDir tree;
    ScopedTempDir outside;
    writefile(tree / "docs/in.txt", "<b in>");
    writefile(outside / "secret.txt", "secret");
    // One link leads out of the tree and the other stays inside it, so a check has to follow links
    // before it decides. The pipe has no writer: simply opening it for reading would block the
    // test.
    ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (tree / "docs/out.txt").c_str()), 0);
    ASSERT_EQ(::symlink("in.txt", (tree / "docs/alias.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((tree / "docs/pipe").c_str(), 0600), 0);
    auto missing = [](const std::string& path) { return "couldn't open \"" + path + "\": no such file or directory"; };
    // Without a tree every regular file is read, nothing else.
    EXPECT_EQ(m.expandfile(outside / "secret.txt"), "secret");
    for (std::string path : {std::string("/dev/zero"), tree / "docs/pipe", tree / "docs"}) {
        SCOPED_TRACE(path);
        Error e = ErrorOf([&] { m.expandfile(path); });
        EXPECT_EQ(e.message(), missing(path));
        EXPECT_TRUE(e.is(tier::k_posix));
    }
    m.set_file_root(tree.path());
    EXPECT_EQ(m.expandfile(tree / "docs/in.txt"), "<b>in</b>");
    EXPECT_EQ(m.expandfile(tree / "docs/alias.txt"), "<b>in</b>");
    // The last path begins with the tree's own name but climbs out through "..", so comparing the
    // text of the path is not enough. It relies on both temporary directories having the same
    // parent. These files get the same message as a missing one, so a document cannot tell whether
    // they exist.
    for (std::string path :
         {outside / "secret.txt", tree / "docs/out.txt", tree / "docs/pipe", std::string("/proc/self/environ"),
          tree / "docs/../../" + file_tail(outside.path()) + "/secret.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ErrorOf([&] { m.expandfile(path); }).message(), missing(path));
    }
    // From a macro, the failure is the macro's.
    Error e = ErrorOf([&] { m.expand("<macro expandfile /proc/self/environ>"); });
    // Called directly, expandfile() gives a k_posix error; through a macro in expand() the same
    // failure is wrapped with a location and becomes k_syntax.
    EXPECT_TRUE(e.is(tier::k_syntax));
    EXPECT_EQ(e.message(), "Error in macro at line 1, column 0:\n<macro expandfile /proc/self/en...>\n--> " +
                               missing("/proc/self/environ"));
}

TEST_F(MacroTest, HtmlMacros) {
    // A tag macro without arguments gives only the opening tag; with arguments it also closes it.
    // The arguments are printed as a Tcl list, which is why "{two words}" keeps its braces. An
    // empty link text falls back to the address. A listing's body is trimmed at both ends before
    // its lines are numbered, so the blank lines, the indent of "one" and the spaces after "three"
    // vanish, and macros in it are already expanded.
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"<b>x</b>", "<b>x</b>"},
        {"<b hello world>", "<b>hello world</b>"},
        {"<i {two words}>", "<i>{two words}</i>"},
        {"<code a><tt a><pre a><em a><strong a>", "<code>a</code><tt>a</tt><pre>a</pre><em>a</em><strong>a</strong>"},
        {"</code></tt></pre></em></strong></i>", "</code></tt></pre></em></strong></i>"},
        {"<p></p><ul></ul><ol></ol><li></li>", "<p></p><ul></ul><ol></ol><li></li>"},
        {"<br><hrule><lb><rb>", "<br><hr>\n&lt;&gt;"},
        {"<link http://a>|<link http://a {}>|<link http://a Text>",
         "<a href=\"http://a\">http://a</a>|<a href=\"http://a\">http://a</a>|"
         "<a href=\"http://a\">Text</a>"},
        {"<deflist x y><def {<b t>}></deflist z>", "<dl>\n<dt><b><b>t</b></b><dd>\n</dl>\n"},
        {"<topiclist><topic {<i t>}>text</topic></topiclist any>",
         "<table class=\"topiclist\"><tr class=\"topicrow\">\n<td class=\"topicname\"><i>t</i></td>\n"
         "<td class=\"topictext\">text</td></tr></table>"},
        {"<box>x</box><example>y</example>", "<div class=\"box\">x</div><pre class=\"example\">y</pre>"},
        {"<mark 1><bigmark A>", "<div class=\"mark\">1</div><div class=\"bigmark\">A</div>"},
        {"<listing>\n\n  one\n<b two>\nthree  \n\n</listing>",
         "<pre class=\"listing\">\n<span class=\"linenum\">0001</span> one\n"
         "<span class=\"linenum\">0002</span> <b>two</b>\n"
         "<span class=\"linenum\">0003</span> three\n</pre>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(m.expand(c.text), c.result);
    }
    EXPECT_EQ(ErrorOf([&] { m.expand("<br x>"); }).message(),
              "Error in macro at line 1, column 0:\n<br x>\n"
              "--> wrong # args: should be \"br\"");
}

// Four digits are a minimum width. The 10000 lines of "x" and the last one make 10001, which
// crosses the step from 9999 to 10000, where a fixed width would cut the number.
TEST_F(MacroTest, ListingNumbersPastFourDigitsInFull) {
    std::string text = "<listing>";
    for (int i = 0; i < 10000; ++i) text += "x\n";
    text += "last</listing>";
    std::string out = m.expandonce(text);
    EXPECT_NE(out.find("<span class=\"linenum\">9999</span> x\n"
                       "<span class=\"linenum\">10000</span> x\n"
                       "<span class=\"linenum\">10001</span> last\n</pre>\n"),
              std::string::npos);
}

}  // namespace
