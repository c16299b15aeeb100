// The taveldoc document format: page frame, section checks and numbering, the
// table of contents, cross-references and the options of format.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/text.hpp"
#include "docs/macroset_html.hpp"
#include "docs/taveldoc.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

namespace {

class TaveldocTest : public ::testing::Test {
protected:
    TempDir tmp{"tavel-taveldoc", "/tmp"};

    // Formats `text` as dir/doc.taveldoc and returns the page, time masked.
    std::string Format(const std::string& text, StringList options = {}) {
        writefile(In(), text);
        taveldoc::format(In(), options);
        return MaskTime(readfile(dir + "/doc.html"));
    }
    Error FormatError(const std::string& text, StringList options = {}) {
        try {
            Format(text, options);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "no error for: " << text;
        return Error({}, "");
    }
    // The reason line of a failing-macro message.
    static std::string Reason(const Error& e) {
        size_t at = e.message().find("\n--> ");
        return at == std::string::npos ? e.message() : e.message().substr(at + 5);
    }
    std::string In() const { return dir + "/doc.taveldoc"; }

    const std::string dir = tmp.path();
};

TEST_F(TaveldocTest, DocumentMacrosFrameThePage) {
    std::string page = Format("<document \"My <b>Doc</b>\">\nBody <version>.\n</document>\n",
                              {"-header", "demo 1.0 -- A <demo>", "-version", "1.2.3"});
    EXPECT_EQ(page, "<html>\n<head>\n<title>My <b>Doc</b></title>\n<style>\n<!--\n" + taveldoc::css() +
                        "-->\n</style>\n</head>\n<body>\n<h1 class=\"header\">demo 1.0 -- A <demo></h1>\n"
                        "<h1>My <b>Doc</b></h1>\n\nBody 1.2.3.\n"
                        "<hr>\n<span>\n<i>Generated from doc.taveldoc on TIME</i>\n</span>\n</body>\n</html>\n\n");
    // Without the frame macros only the body is left; the defaults apply.
    EXPECT_EQ(Format("just <i text> <version>"), "just <i>text</i> 0.0.0");
}

TEST_F(TaveldocTest, TimeStampHasTheClockFormatShape) {
    writefile(In(), "</document>");
    taveldoc::format(In());
    std::string page = readfile(dir + "/doc.html");
    EXPECT_TRUE(
        std::regex_search(page, std::regex(R"(on [A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \S+ \d{4}</i>)")))
        << page;
}

TEST_F(TaveldocTest, StyleSheetCarriesTheFormatAndHtmlSetRules) {
    const std::string& css = taveldoc::css();
    for (const char* rule :
         {":link { text-decoration: none; }", ".indent0 { position: relative; left: 0.25in; }",
          ".indent9 { position: relative; left: 2.5in; }", "h1.header { background-color: red; color: black; }"})
        EXPECT_NE(css.find(rule), std::string::npos) << rule;
    EXPECT_TRUE(ends_with(css, macroset_html::css()));
}

TEST_F(TaveldocTest, PrefacesSectionsAndAppendicesAreNumberedInOrder) {
    std::string page = Format(
        "<contents>"
        "<preface a {Pre A}><preface b {Pre <i B>}>"
        "<section s S><section s.x SX><section s.y SY><section s.y.z SYZ><section t T>"
        "<appendix q Q><appendix q.r QR>\n"
        "<xref a>|<xref b>|<xref s>|<xref s.x>|<xref s.y>|<xref s.y.z>|<xref t>|<xref q>|<xref q.r>"
        "|<xref s.y Text>");
    EXPECT_EQ(page,
              "<h2><a name=\"_toc\">Table of Contents</a></h2>\n\n"
              "<span class=\"indent0\"><a href=\"#a\">Pre A</a></span><br>\n"
              "<span class=\"indent0\"><a href=\"#b\">Pre <i B></a></span><br>\n"
              "<span class=\"indent0\"><a href=\"#s\">1. S</a></span><br>\n"
              "<span class=\"indent1\"><a href=\"#s.x\">1.1 SX</a></span><br>\n"
              "<span class=\"indent1\"><a href=\"#s.y\">1.2 SY</a></span><br>\n"
              "<span class=\"indent2\"><a href=\"#s.y.z\">1.2.1 SYZ</a></span><br>\n"
              "<span class=\"indent0\"><a href=\"#t\">2. T</a></span><br>\n"
              "<span class=\"indent0\"><a href=\"#q\">A. Q</a></span><br>\n"
              "<span class=\"indent1\"><a href=\"#q.r\">A.1 QR</a></span><br>\n<p>"
              "<h2><a name=\"a\" href=\"#_toc\">Pre A</a></h2>\n"
              "<h2><a name=\"b\" href=\"#_toc\">Pre <i>B</i></a></h2>\n"
              "<h2><a name=\"s\" href=\"#_toc\">1. S</a></h2>\n"
              "<h3><a name=\"s.x\" href=\"#_toc\">1.1 SX</a></h3>\n"
              "<h3><a name=\"s.y\" href=\"#_toc\">1.2 SY</a></h3>\n"
              "<h3><a name=\"s.y.z\" href=\"#_toc\">1.2.1 SYZ</a></h3>\n"
              "<h2><a name=\"t\" href=\"#_toc\">2. T</a></h2>\n"
              "<h2><a name=\"q\" href=\"#_toc\">A. Q</a></h2>\n"
              "<h3><a name=\"q.r\" href=\"#_toc\">A.1 QR</a></h3>\n\n"
              "<a href=\"#a\">Pre A</a>|<a href=\"#b\">Pre <i B></a>|<a href=\"#s\">1</a>|"
              "<a href=\"#s.x\">1.1</a>|<a href=\"#s.y\">1.2</a>|<a href=\"#s.y.z\">1.2.1</a>|"
              "<a href=\"#t\">2</a>|<a href=\"#q\">A</a>|<a href=\"#q.r\">A.1</a>|"
              "<a href=\"#s.y\">Text</a>");
}

TEST_F(TaveldocTest, HeadingsLinkToContentsOnlyWhenThereAreContents) {
    EXPECT_EQ(Format("<section one One>"), "<h2><a name=\"one\">1. One</a></h2>\n");
    // Headings before the contents macro link back too; level 4 has no entry.
    std::string page = Format(
        "<section a A><section a.b B><section a.b.c C><section a.b.c.d D>"
        "<section a.b.c.d.e E><contents>");
    EXPECT_NE(page.find("<h3><a name=\"a.b.c.d.e\" href=\"#_toc\">1.1.1.1.1 E</a></h3>\n"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"indent3\"><a href=\"#a.b.c.d\">1.1.1.1 D</a></span><br>\n<p>"),
              std::string::npos);
    EXPECT_EQ(page.find("href=\"#a.b.c.d.e\""), std::string::npos);
}

TEST_F(TaveldocTest, AppendicesBeyondZDoubleTheirLetters) {
    std::string text;
    for (int i = 1; i <= 53; ++i) text += "<appendix a" + std::to_string(i) + " T>";
    std::string page = Format(text);
    EXPECT_NE(page.find("<h2><a name=\"a26\">Z. T</a></h2>\n<h2><a name=\"a27\">AA. T</a></h2>\n"
                        "<h2><a name=\"a28\">BB. T</a></h2>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<h2><a name=\"a53\">AAA. T</a></h2>\n"), std::string::npos);
}

TEST_F(TaveldocTest, SectionChecks) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"<section Intro I>", "Invalid section ID: \"Intro\""},
        {"<section 1st I>", "Invalid section ID: \"1st\""},
        {"<section a-b I>", "Invalid section ID: \"a-b\""},
        {"<section a..b I>", "Invalid section ID: \"a..b\""},
        {"<section {} I>", "Invalid section ID: \"\""},
        {"<section a A><section a B>", "Duplicate section ID: \"a\""},
        {"<section s S><preface p P>", "p is a preface, and a preface cannot follow a section."},
        {"<appendix a A><section s S>", "s is a section, and a section cannot follow an appendix."},
        {"<appendix a A><preface p P>", "p is a preface, and a preface cannot follow an appendix."},
        {"<preface p P><preface p.q Q>",
         "Invalid section level: 'p.q' is a level 1 section ID,\n"
         "but preface sections cannot have subsections."},
        {"<section s.x SX>",
         "Invalid section level: 's.x' is a level 1 section ID, but\n"
         "as the first section in the document it must be a \nlevel 0 ID."},
        {"<section s S><appendix a.b AB>",
         "Invalid section level: 'a.b' is a level 1 section ID, but\n"
         "as the first appendix in the document it must be a \nlevel 0 ID."},
        {"<section s S><section s.x.y SXY>", "Section ID 's.x.y' cannot logically follow section 's'."},
        {"<section s S><section s.y SY><section t.x TX>", "Section ID 't.x' cannot logically follow section 's.y'."},
        {"<section a>", "wrong # args: should be \"section id title\""},
        {"<document>", "wrong # args: should be \"document title\""},
        {"<contents x>", "wrong # args: should be \"contents\""},
        {"<xref>", "wrong # args: should be \"xref pageref ?text?\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Error e = FormatError(c.text);
        EXPECT_TRUE(e.is(tier::k_syntax));
        EXPECT_EQ(Reason(e), c.reason);
        EXPECT_FALSE(file_exists(dir + "/doc.html"));
    }
    Error e = FormatError("line\n  <section a A> <section B b>");
    EXPECT_EQ(e.message(),
              "Error in macro at line 2, column 16:\n<section B b>\n"
              "--> Invalid section ID: \"B\"");
}

TEST_F(TaveldocTest, AcceptedSectionOrders) {
    // An appendix may follow a preface directly; subsections may climb back out.
    EXPECT_NO_THROW(Format("<preface p P><appendix a A><appendix a.b B><appendix a.b.c C><appendix d D>"));
    EXPECT_NO_THROW(Format("<section a_1 A><section a_1.b2 B><section a_1.b2.c C><section a_1.d D>"));
}

TEST_F(TaveldocTest, CrossReferences) {
    struct Case {
        const char* manroot;
        const char* text;
        const char* result;
    } cases[] = {
        {"..", "<xref foo(n)>", "<a href=\"../mann/foo.html\">foo(n)</a>"},
        {"..", "<xref foo(n)#opts>", "<a href=\"../mann/foo.html#opts\">opts</a>"},
        {".", "<xref tavel(1) {the app}>", "<a href=\"./man1/tavel.html\">the app</a>"},
        {"../..", "<xref bar_2(i)#x {}>", "<a href=\"../../mani/bar_2.html#x\">x</a>"},
        {".", "<xref http://a.b/c>", "<a href=\"http://a.b/c\">http://a.b/c</a>"},
        {".", "<xref https://a.b/c#top Home>", "<a href=\"https://a.b/c#top\">Home</a>"},
        {".", "<xref http://a.b/c#top>", "<a href=\"http://a.b/c#top\">top</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Format(c.text, {"-manroot", c.manroot}), c.result);
    }
    struct Bad {
        const char* manroot;
        const char* text;
        const char* reason;
    } bad[] = {
        {".", "<xref #>", "Invalid xref: \"#\""},
        {".", "<xref #anchor>", "Invalid xref: \"#anchor\""},
        {".", "<xref a#b#c>", "Invalid xref: \"a#b#c\""},
        {"", "<xref foo(n)>", "Invalid xref, man page references are not enabled."},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Reason(FormatError(c.text, {"-manroot", c.manroot})), c.reason);
    }
    // Section and cross-reference checks are validation failures, as a macro
    // that catches them sees.
    EXPECT_EQ(Format("<do {if {[catch {section Bad x} m o]} {set ::s [dict get $o -errorcode]}}>"
                     "<do {if {[catch {xref #} m o]} {set ::x [dict get $o -errorcode]}}>"
                     "<if {[pass] == 2} {list $::s $::x}>"),
              "INVALID INVALID");
}

TEST_F(TaveldocTest, UnrecognizedXrefWarnsAndLeavesAPlaceholder) {
    testing::internal::CaptureStdout();
    std::string page = Format("<xref {some page}> <xref foo(x)>");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page, "<b>&lt;xref {some page}&gt;</b> <b>&lt;xref foo(x)&gt;</b>");
    EXPECT_EQ(out, "Warning: Unrecognized xref \"some page\"\n in " + In() +
                       "\nWarning: Unrecognized xref \"foo(x)\"\n in " + In() + "\n");
}

TEST_F(TaveldocTest, FormatOptions) {
    writefile(In(), "text");
    Error e = [&] {
        try {
            taveldoc::format(dir + "/missing.taveldoc", {"-bogus", "x"});
        } catch (const Error& err) {
            return err;
        }
        return Error({}, "");
    }();
    EXPECT_TRUE(e.is(tier::k_invalid));
    EXPECT_EQ(e.message(), "Unknown option: \"-bogus\"");

    taveldoc::format(In(), {"-outfile", dir + "/out/page.htm"});
    EXPECT_EQ(readfile(dir + "/out/page.htm"), "text");
    writefile(dir + "/README", "<b x>");
    taveldoc::format(dir + "/README");
    EXPECT_EQ(readfile(dir + "/README.html"), "<b>x</b>");

    // Nothing of one document is left for the next.
    Format("<section a A><do {proc leftover {} {}}>");
    EXPECT_EQ(Format("<section a A><xref a>"), "<h2><a name=\"a\">1. A</a></h2>\n<a href=\"#a\">1</a>");
    EXPECT_NE(Reason(FormatError("<leftover>")).find("invalid command name \"leftover\""), std::string::npos);
    // Nor its error mode or plain-text command: the next document's failing
    // macro is reported, and its text is left as it is.
    EXPECT_EQ(Format("<do {macro errmode nothing; macro textcmd {string toupper}}>abc<nosuch>"), "ABC");
    EXPECT_EQ(Format("abc"), "abc");
    EXPECT_TRUE(FormatError("<nosuch>").is(tier::k_syntax));
}

// Tcl keeps a NUL character as the two bytes C0 80; pages, warnings and
// error messages carry the byte 00 itself.
TEST_F(TaveldocTest, NulCharactersLeaveAsTheByteZero) {
    const std::string nul(1, '\0');
    testing::internal::CaptureStdout();
    std::string page = Format("a" + nul + "b <b x" + nul + "y> <xref q" + nul + "r>");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page, "a" + nul + "b <b>x" + nul + "y</b> <b>&lt;xref q" + nul + "r&gt;</b>");
    EXPECT_EQ(printed, "Warning: Unrecognized xref \"q" + nul + "r\"\n in " + In() + "\n");
    Error e = FormatError("<nosuch" + nul + ">");
    EXPECT_EQ(e.message(), "Error in macro at line 1, column 0:\n<nosuch" + nul +
                               ">\n"
                               "--> invalid command name \"nosuch" +
                               nul + "\"");
    EXPECT_EQ(e.trace().find("\xc0\x80"), std::string::npos);
    // A character beyond U+FFFF, two halves inside Tcl, leaves as one sequence;
    // a byte that is no UTF-8 is read as the character it stands for in ISO 8859-1.
    const std::string grin = "\xf0\x9f\x98\x80";
    EXPECT_EQ(Format(grin + " <b " + grin + "> caf\xe9"), grin + " <b>" + grin + "</b> caf\xc3\xa9");
}

}  // namespace
