// The man-page format: man page references, page checks, cross-references,
// the page frame and the directory index with nested child pages.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/text.hpp"
#include "docs/macroset_html.hpp"
#include "docs/manpage.hpp"
#include "docs/manref.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

namespace {

// A reference is letters, digits or underscores followed by a one-character section in
// parentheses, and it has to fill the whole string: "foo(n) " fails for its trailing blank and
// "foo(nn)" for its second section letter. The bytes c3 a9 are one UTF-8 letter, so names are not
// limited to ASCII.
TEST(Manref, ParseAndValidate) {
    struct Case {
        const char* ref;
        bool ok;
        const char* name;
        const char* section;
    } cases[] = {
        {"tavel(n)", true, "tavel", "n"},
        {"foo_2(i)", true, "foo_2", "i"},
        {"a1(1)", true, "a1", "1"},
        {"x(5)", true, "x", "5"},
        {"f\xc3\xa9(n)", true, "f\xc3\xa9", "n"},
        {"foo(x)", false, "", ""},
        {"foo.bar(n)", false, "", ""},
        {"foo(nn)", false, "", ""},
        {"(n)", false, "", ""},
        {"foo(n) ", false, "", ""},
        {"foo", false, "", ""},
        {"foo-bar(n)", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        // Preset so that a parse that returns true without filling both outputs fails the
        // comparisons below. What a failed parse leaves in them is not checked.
        std::string name = "unset", section = "unset";
        EXPECT_EQ(manref::parse(c.ref, name, section), c.ok);
        if (c.ok) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(section, c.section);
            EXPECT_EQ(manref::validate(c.ref), c.ref);
        } else {
            try {
                // ADD_FAILURE does not throw or return, so a wrongly accepted reference is
                // recorded and the loop goes on to the next case.
                manref::validate(c.ref);
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_TRUE(e.is(tier::k_invalid));
                EXPECT_EQ(e.message(), std::string("invalid value \"") + c.ref + "\"");
            }
        }
    }
}

// Each test gets a new fixture, and with it its own directory tree, but manpage remembers pages
// from one format call to the next and nothing here resets that. Give a new test page names that
// no other test uses, or its index may pick up foreign parents and children.
class ManpageTest : public ::testing::Test {
protected:
    // Has to stay declared before top, whose initializer calls tmp.path(); members are initialized
    // in order of declaration.
    TempDir tmp{"tavel-manpage", "/tmp"};

    // Writes the pages into top/sub and formats the directory; returns what was printed.
    std::string FormatDir(const std::string& sub, const std::vector<std::pair<std::string, std::string>>& files,
                          StringList options = {}) {
        // Files from earlier calls on the same sub stay in place and are formatted again.
        // writefile runs before the directory is made, so it must create missing parents itself;
        // make_directories is there for an empty list, where nothing has been written.
        for (const auto& [name, text] : files) writefile(top + "/" + sub + "/" + name, text);
        make_directories(top + "/" + sub);
        testing::internal::CaptureStdout();
        try {
            manpage::format(top + "/" + sub, options);
        } catch (...) {
            // The capture has to be ended on the error path too, because googletest allows just
            // one stdout capture at a time and the next FormatDir would abort. It also leaves the
            // output in printed for tests that expect the error.
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
        return printed;
    }
    // Takes a path relative to top. The generation time is masked as TIME, which lets tests
    // compare whole pages for equality.
    std::string Page(const std::string& path) { return MaskTime(readfile(top + "/" + path)); }
    // Hands back the error of a run that is meant to fail. If the run succeeds, the failure is
    // recorded and an empty Error comes back, so the caller's own checks still run against it.
    // Exceptions other than Error pass through to googletest.
    Error FormatError(const std::string& sub, const std::vector<std::pair<std::string, std::string>>& files) {
        try {
            FormatDir(sub, files);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return Error({}, "");
    }
    // Drops the location text that formatting puts before the cause. The marker is five characters
    // long, so with "x\n--> Duplicate" it is found at 1 and the result starts at 6. A message
    // without the marker is returned whole.
    static std::string Reason(const Error& e) {
        size_t at = e.message().find("\n--> ");
        return at == std::string::npos ? e.message() : e.message().substr(at + 5);
    }

    const std::string top = tmp.path();
    std::string printed;
};

// The item list stands in SYNOPSIS, ahead of the defitem that it links to, so the page can be
// right only if items are collected before the text is produced. The defopt gets neither an anchor
// nor a line in that list, and the reference to beta(n) becomes a link although no such page has
// been formatted.
TEST_F(ManpageTest, PageWithSectionsItemsAndFooter) {
    std::string out = FormatDir("mann",
                                {{"alpha.manpage",
                                  "<manpage alpha(n) \"Alpha <Package>\">\n"
                                  "<section SYNOPSIS>\n<itemlist>\n"
                                  "<section DESCRIPTION>\n<subsection Options>\n"
                                  "<deflist><defitem get {get <i key>}><defopt {-all <i x>}></deflist>\n"
                                  "<section \"SEE ALSO\">\n<xref #SEE\\ ALSO> <version> "
                                  "<tag x> <tag x {<b y>}> <xtag get> <xtag beta(n)#opt>\n"
                                  "</manpage>\n"}},
                                {"-header", "demo 1.0: Demo", "-version", "1.0"});
    EXPECT_EQ(out, "Writing " + top + "/mann/alpha.html\nWriting " + top + "/mann/index.html\n");
    EXPECT_EQ(Page("mann/alpha.html"),
              "<html>\n<head>\n<title>alpha(n): Alpha <Package></title>\n<style>\n<!--\n" + manpage::css() +
                  "-->\n</style>\n</head>\n<body>\n<h1 class=\"header\">demo 1.0: Demo</h1>\n"
                  "<h1>alpha(n): Alpha <Package></h1>\n\n"
                  "<a href=\"#SYNOPSIS\">SYNOPSIS</a><br>\n"
                  "<a href=\"#DESCRIPTION\">DESCRIPTION</a><br>\n"
                  "<span class=\"indent1\"><a href=\"#Options\">Options</a></span><br>\n"
                  "<a href=\"#SEE ALSO\">SEE ALSO</a><br>\n<p>\n\n"
                  "<h2><a name=\"SYNOPSIS\">SYNOPSIS</a></h2>\n\n"
                  "<span class=\"indent-1\"><a href=\"#get\">get <i>key</i></a></span><br>\n\n"
                  "<h2><a name=\"DESCRIPTION\">DESCRIPTION</a></h2>\n\n"
                  "<h3><a name=\"Options\">Options</a></h3>\n\n"
                  "<dl>\n<dt><b><a name=\"get\">get <i>key</i></a></b><dd>\n"
                  "<dt><b>-all <i>x</i></b><dd>\n</dl>\n\n"
                  "<h2><a name=\"SEE ALSO\">SEE ALSO</a></h2>\n\n"
                  "<a href=\"#SEE ALSO\">SEE ALSO</a> 1.0 <tt>&lt;x&gt;</tt> <tt>&lt;x <b>y</b>&gt;</tt> "
                  "<tt>&lt;<a href=\"#get\">get</a>&gt;</tt> "
                  "<tt>&lt;<a href=\"../mann/beta.html#opt\">opt</a>&gt;</tt>\n"
                  "<hr class=\"outdent\">\n<span class=\"outdent\">\n"
                  "<i>Generated from alpha.manpage on TIME</i>\n</span>\n</body>\n</html>\n\n");
    // The "n" in the title comes from the directory name mann, and the text after it from the name
    // registered for that section.
    EXPECT_EQ(Page("mann/index.html"),
              "<html>\n<head>\n<title>Section n: Tcl Packages</title>\n<style>\n<!--\n" + manpage::css() +
                  "-->\n</style>\n</head>\n<body>\n<h1 class=\"header\">demo 1.0: Demo</h1>\n"
                  "<h1>Section n: Tcl Packages</h1>\n\n"
                  "<ul>\n<li><a href=\"alpha.html\">alpha(n)</a> -- Alpha <Package>\n</ul>\n"
                  "<p><hr class=\"outdent\">\n<span class=\"outdent\">\n<i>Generated on TIME</i>\n"
                  "</span>\n</body>\n</html>\n");
}

TEST_F(ManpageTest, StyleSheetCarriesTheFormatAndHtmlSetRules) {
    // The offset of an indent class is its number times 0.4 inches, so indent9 gives 3.6in.
    const std::string& css = manpage::css();
    for (const char* rule :
         {"h1.header { position: relative; left: -0.4in; background-color: red; color: black; }", ".indent0 { }",
          ".indent1 { position: relative; left: 0.4in; }", ".indent9 { position: relative; left: 3.6in; }",
          ".outdent { position: relative; left: -0.4in; }"})
        EXPECT_NE(css.find(rule), std::string::npos) << rule;
    // The HTML macro set's rules come last, where CSS lets them win over earlier ones of equal
    // specificity.
    EXPECT_TRUE(ends_with(css, macroset_html::css()));
}

// Sections and items share one set of anchors, which is why the defitem A of c6 collides with
// section A. In an xref, "#" needs an anchor after it and may occur once; a target without "#"
// must be a valid page reference, so "bar" and "bar(x)" are refused as page ids.
TEST_F(ManpageTest, PageChecks) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"<manpage c1(n) T><manpage c2(n) T>", "encountered two <manpage> macros in this file"},
        {"</manpage><manpage c3(n) T>", "encountered </manpage> before <manpage> in this file"},
        {"<manpage c4(n) T><subsection S>", "subsection found before any section, \"S\""},
        {"<manpage c5(n) T><section A><section A>", "Duplicate anchor, \"A\""},
        {"<manpage c6(n) T><section A><defitem A x>", "Duplicate anchor, \"A\""},
        {"<manpage foo(x) T>", "invalid value \"foo(x)\""},
        {"<manpage foo.bar(n) T>", "invalid value \"foo.bar(n)\""},
        {"<manpage foo(nn) T>", "invalid value \"foo(nn)\""},
        {"<manpage c7(n) T c7>", "invalid value \"c7\""},
        {"<manpage c8(n) T><xref #>", "Invalid pageref: \"#\""},
        {"<manpage c9(n) T><xref a#b#c>", "Invalid pageref: \"a#b#c\""},
        {"<manpage c10(n) T><xref bar>", "Unrecognized pageId: \"bar\""},
        {"<manpage c11(n) T><xref bar(x)#a>", "Unrecognized pageId: \"bar(x)\""},
        {"<manpage c12(n)>", "wrong # args: should be \"manpage name title ?parent?\""},
        {"<manpage c13(n) T><section>", "wrong # args: should be \"section title\""},
        {"<manpage c14(n) T><defitem x>", "wrong # args: should be \"defitem name text\""},
        {"<manpage c15(n) T><itemlist x>", "wrong # args: should be \"itemlist\""},
        {"<manpage c16(n) T><tag>", "wrong # args: should be \"tag name ?text?\""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A directory for each case, mann1 for the first, keeps one case's files out of the next
        // run and makes the checks for absent output meaningful.
        std::string sub = "mann" + std::to_string(++n);
        Error e = FormatError(sub, {{"p.manpage", c.text}});
        // A bad reference raises k_invalid when validated directly, but inside a page it surfaces
        // as a syntax error with the same reason text.
        EXPECT_TRUE(e.is(tier::k_syntax));
        EXPECT_EQ(Reason(e), c.reason);
        // The "Writing" line comes first, but neither the page nor the index is written.
        EXPECT_EQ(printed, "Writing " + top + "/" + sub + "/p.html\n");
        EXPECT_FALSE(file_exists(top + "/" + sub + "/p.html"));
        EXPECT_FALSE(file_exists(top + "/" + sub + "/index.html"));
    }
}

// The clash is between the names given in the manpage macros, as the file names differ. Both pages
// are top-level here; a page with a parent may repeat a top-level name, which the loop test below
// relies on.
TEST_F(ManpageTest, SecondFileWithTheSameTopLevelNameFails) {
    Error e = FormatError("mann", {{"a.manpage", "<manpage twin(n) A>"}, {"b.manpage", "<manpage twin(n) B>"}});
    EXPECT_EQ(Reason(e), "encountered two manpage(5) files with the same name.");
}

// The first page silences unknown macros and upper-cases its text. The second shows that the text
// command is back to normal, and the third that an unknown macro is an error again. Without a
// manpage macro a page gets no frame, so the output is the bare text.
TEST_F(ManpageTest, PageSettingsDoNotCarryOverToTheNextPage) {
    FormatDir("man1", {{"a.manpage", "<do {macro errmode nothing; macro textcmd {string toupper}}>abc<nosuch>"}});
    EXPECT_EQ(Page("man1/a.html"), "ABC");
    FormatDir("man5", {{"b.manpage", "abc"}});
    EXPECT_EQ(Page("man5/b.html"), "abc");
    EXPECT_TRUE(FormatError("mani", {{"c.manpage", "<nosuch>"}}).is(tier::k_syntax));
}

// Without a label, the link text is the part after "#", or the whole reference when there is none;
// an explicit label replaces it. A missing anchor on the page itself gives a warning and still a
// link, while bar(n)#opts on another page is linked without a warning.
TEST_F(ManpageTest, CrossReferencesAndUnknownAnchors) {
    FormatDir("mann", {{"x.manpage",
                        "<manpage xr(n) T><section {SEE ALSO}>"
                        "<xref bar(n)#opts>|<xref bar(i)>|<xref #missing>|"
                        "<xref http://h/p#a>|<xref {#SEE ALSO} {see also}>"}});
    EXPECT_EQ(printed, "Writing " + top + "/mann/x.html\nWarning: unknown anchor, \"missing\"\nWriting " + top +
                           "/mann/index.html\n");
    std::string page = Page("mann/x.html");
    EXPECT_NE(page.find("\n<a href=\"../mann/bar.html#opts\">opts</a>|<a href=\"../mani/bar.html\">bar(i)</a>|"
                        "<a href=\"#missing\">missing</a>|<a href=\"http://h/p#a\">a</a>|"
                        "<a href=\"#SEE ALSO\">see also</a>"),
              std::string::npos)
        << page;
}

// A child is listed under its parent to any depth shown here, three levels in this case. A page
// whose parent is unknown is left out of the index without an error.
TEST_F(ManpageTest, IndexNestsChildrenUnderTheirParents) {
    FormatDir("mann", {{"top.manpage", "<manpage nesttop(n) {Top page}>"},
                       {"kid.manpage", "<manpage nestkid(n) {Kid page} nesttop(n)>"},
                       {"grandkid.manpage", "<manpage nestgrand(n) {Grandkid} nestkid(n)>"},
                       {"orphan.manpage", "<manpage nestorphan(n) Orphan nestnobody(n)>"}});
    std::string index = Page("mann/index.html");
    EXPECT_NE(index.find("<ul>\n<li><a href=\"nesttop.html\">nesttop(n)</a> -- Top page\n"
                         "<ul>\n<li><a href=\"nestkid.html\">nestkid(n)</a> -- Kid page\n"
                         "<ul>\n<li><a href=\"nestgrand.html\">nestgrand(n)</a> -- Grandkid\n</ul>\n"
                         "</ul>\n</ul>\n<p>"),
              std::string::npos)
        << index;
    EXPECT_EQ(index.find("nestorphan"), std::string::npos);
    EXPECT_NE(Page("mann/kid.html")
                  .find("<h1>nestkid(n): Kid page -- "
                        "<a href=\"../mann/nesttop.html\">nesttop(n)</a></h1>\n"),
              std::string::npos);
}

TEST_F(ManpageTest, ParentInAnotherDirectoryListsTheChildWhenFormattedLater) {
    // The child is formatted while its parent is still unknown, so its own index omits it. The
    // parent's later run can list it only because pages are remembered between format calls.
    FormatDir("mani", {{"c.manpage", "<manpage crosskid(i) Kid crossparent(n)>"}});
    EXPECT_EQ(Page("mani/index.html").find("crosskid"), std::string::npos);
    FormatDir("mann", {{"p.manpage", "<manpage crossparent(n) Parent>"}});
    EXPECT_NE(Page("mann/index.html")
                  .find("<li><a href=\"crossparent.html\">crossparent(n)</a> -- Parent\n"
                        "<ul>\n<li><a href=\"crosskid.html\">crosskid(i)</a> -- Kid\n</ul>\n"),
              std::string::npos);
}

TEST_F(ManpageTest, PagesNamingEachOtherAcrossDirectoriesDoNotLoopTheIndex) {
    FormatDir("man1", {{"a.manpage", "<manpage loopa(1) A>"}, {"b.manpage", "<manpage loopb(1) B loopa(1)>"}});
    // A page of another directory with the top page's name, under loopb(1).
    FormatDir("man5", {{"a.manpage", "<manpage loopa(1) A2 loopb(1)>"}});
    // No new files, but a.manpage and b.manpage are still in man1. Formatting them again builds
    // the index after man5 has closed the circle from loopa to loopb and back. The walk lists
    // loopa a second time below loopb and does not descend again; its title is A, from this latest
    // run, not A2.
    FormatDir("man1", {});
    std::string index = Page("man1/index.html");
    EXPECT_NE(index.find("<li><a href=\"loopa.html\">loopa(1)</a> -- A\n<ul>\n"
                         "<li><a href=\"loopb.html\">loopb(1)</a> -- B\n<ul>\n"
                         "<li><a href=\"loopa.html\">loopa(1)</a> -- A\n</ul>\n</ul>\n</ul>\n"),
              std::string::npos)
        << index;
}

TEST_F(ManpageTest, IndexTitlesAndOptions) {
    FormatDir("manx", {});
    EXPECT_NE(Page("manx/index.html").find("<title>Man Pages</title>"), std::string::npos);
    EXPECT_NE(Page("manx/index.html")
                  .find("<h1 class=\"header\">Software Man Page</h1>\n<h1>Man Pages</h1>\n\n"
                        "<ul>\n</ul>\n<p>"),
              std::string::npos);
    // Has to follow the checks above, which need x to be a section without a name; the
    // registration outlasts this call.
    manpage::mansec("x", "Extras");
    FormatDir("manx", {});
    EXPECT_NE(Page("manx/index.html").find("<h1>Section x: Extras</h1>"), std::string::npos);
    // With -outdir, the title follows the output directory: "html" names no section, so the index
    // is called "Man Pages" although the source is man5. Without -version, the version macro gives
    // 0.0.0.
    FormatDir("man5", {{"f.manpage", "<manpage optpage(5) F><version>"}}, {"-outdir", top + "/html"});
    EXPECT_EQ(printed, "Writing " + top + "/html/f.html\nWriting " + top + "/html/index.html\n");
    EXPECT_NE(readfile(top + "/html/f.html").find("0.0.0"), std::string::npos);
    EXPECT_NE(Page("html/index.html").find("<h1>Man Pages</h1>"), std::string::npos);
    try {
        // The directory does not exist, yet the error is about the option, so options are checked
        // before the directory is read.
        manpage::format(top + "/nowhere", {"-header", "h", "-title", "t"});
        ADD_FAILURE() << "accepted -title";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Unknown option: \"-title\"");
    }
}

TEST_F(ManpageTest, NulCharactersLeaveAsTheByteZero) {
    // Built by count, since constructing a string from the literal "\0" would stop at the
    // terminator and give an empty one.
    const std::string nul(1, '\0');
    // Puts a NUL into a title, the running text and an anchor. It must neither end nor split an
    // argument: "T", NUL, "t" stays one title word, and the byte reappears in the warning, the
    // page and the index.
    FormatDir("mann", {{"z.manpage", "<manpage z(n) T" + nul + "t>x" + nul + "<xref #a" + nul + "b>"}});
    EXPECT_EQ(printed, "Writing " + top + "/mann/z.html\nWarning: unknown anchor, \"a" + nul +
                           "b\"\n"
                           "Writing " +
                           top + "/mann/index.html\n");
    EXPECT_NE(
        Page("mann/z.html")
            .find("<h1>z(n): T" + nul + "t</h1>\n\n<p>\nx" + nul + "<a href=\"#a" + nul + "b\">a" + nul + "b</a>"),
        std::string::npos);
    EXPECT_NE(Page("mann/index.html").find("z(n)</a> -- T" + nul + "t\n"), std::string::npos);
}

}  // namespace
