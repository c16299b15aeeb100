// tavel docs end to end, in a project made by tavel new: every target form,
// the man root of documents at each depth, the two page headers, and the
// failures shown to the user.
#include "harness.hpp"

#include <filesystem>

#include "common/text.hpp"
#include "docs/manpage.hpp"
#include "docs/taveldoc.hpp"
#include "support/files.hpp"

namespace {

class DocsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        RunResult r = tavel({"new", "app", "demo", "demo"});
        ASSERT_EQ(r.status, 0) << r.out;
        cd("demo");
        top = root() + "/demo";
    }
    std::string Page(const std::string& rel) { return MaskTime(read(top + "/" + rel)); }

    std::string top;
};

}  // namespace

TEST_F(DocsTest, NoTargetFormatsEveryDocumentAndManPageDirectory) {
    write("docs/guide/part1/deep.taveldoc", "<xref foo(n)>|<xref tavel(1)#opts>");
    write("docs/guide/g.taveldoc", "<xref foo(n)>");
    RunResult r = tavel({"docs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Writing " + top + "/docs/index.html\n" + "Writing " + top + "/docs/guide/g.html\n" + "Writing " +
                         top + "/docs/guide/part1/deep.html\n" + "Writing " + top + "/docs/man1/demo.html\n" +
                         "Writing " + top + "/docs/man1/index.html\n\n");
    EXPECT_EQ(read(top + "/docs/guide/part1/deep.html"),
              "<a href=\"../../mann/foo.html\">foo(n)</a>|<a href=\"../../man1/tavel.html#opts\">opts</a>");
    EXPECT_EQ(read(top + "/docs/guide/g.html"), "<a href=\"../mann/foo.html\">foo(n)</a>");

    // Documents carry "name version -- description", man pages "name version: description".
    EXPECT_EQ(Page("docs/index.html"),
              "<html>\n<head>\n<title>demo Documentation Tree</title>\n<style>\n<!--\n" + taveldoc::css() +
                  "-->\n</style>\n</head>\n<body>\n"
                  "<h1 class=\"header\">demo 0.0a0 -- Your project description</h1>\n"
                  "<h1>demo Documentation Tree</h1>\n\n\n"
                  "<h2><a name=\"general\">General Documents</a></h2>\n\n\nTBD<p>\n\n"
                  "<h2><a name=\"man\">Man Pages</a></h2>\n\n\n<ul>\n"
                  "<li><a href=\"man1/index.html\">Section (1): Applications</a>\n"
                  "<li><a href=\"man5/index.html\">Section (5): File Formats</a>\n"
                  "<li><a href=\"mann/index.html\">Section (n): Tcl Commands</a>\n"
                  "<li><a href=\"mani/index.html\">Section (i): Tcl Interfaces</a>\n"
                  "</ul><p>\n\n"
                  "<hr>\n<span>\n<i>Generated from index.taveldoc on TIME</i>\n</span>\n</body>\n</html>\n\n");
    std::string page = Page("docs/man1/demo.html");
    EXPECT_NE(page.find("<title>demo(1): demo demo Application</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1 class=\"header\">demo 0.0a0: Your project description</h1>\n"
                        "<h1>demo(1): demo demo Application</h1>\n\n"
                        "<a href=\"#SYNOPSIS\">SYNOPSIS</a><br>\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<i>Generated from demo.manpage on TIME</i>"), std::string::npos);
    EXPECT_NE(Page("docs/man1/index.html")
                  .find("<h1 class=\"header\">demo 0.0a0: Your project description</h1>\n"
                        "<h1>Section 1: Applications</h1>\n\n"
                        "<ul>\n<li><a href=\"demo.html\">demo(1)</a> -- demo demo Application\n</ul>\n"),
              std::string::npos);

    // Formatting again changes nothing but the time stamps.
    std::string before = Page("docs/guide/g.html");
    EXPECT_EQ(tavel({"docs"}).status, 0);
    EXPECT_EQ(Page("docs/guide/g.html"), before);
}

TEST_F(DocsTest, DirectoryTargetsFormatOnlyTheirOwnDocuments) {
    write("docs/guide/g.taveldoc", "guide");
    write("docs/guide/part1/deep.taveldoc", "deep");
    write("docs/empty/notes.txt", "no documents here");
    struct Case {
        std::string target;
        std::string out;
    } cases[] = {
        {"docs", "Writing " + top + "/docs/index.html\n\n"},
        {"guide", "Writing " + top + "/docs/guide/g.html\n\n"},
        {"guide/part1", "Writing " + top + "/docs/guide/part1/deep.html\n\n"},
        {"empty", "Warning: no documents to format in " + top + "/docs/empty\n\n"},
        {"man1", "Writing " + top + "/docs/man1/demo.html\nWriting " + top + "/docs/man1/index.html\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RunResult r = tavel({"docs", c.target});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(DocsTest, FileTargetIsADocumentWhateverItsSuffix) {
    write("docs/man1/notes.manpage", "<document Notes><version></document>");
    RunResult r = tavel({"docs", "docs/man1/notes.manpage"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Writing " + top + "/docs/man1/notes.html\n\n");
    EXPECT_NE(read(top + "/docs/man1/notes.html").find("<h1>Notes</h1>\n0.0a0<hr>"), std::string::npos);
    // A path relative to the current directory, from below the root.
    write("docs/guide/g.taveldoc", "<xref x(i)>");
    cd("docs/guide");
    r = tavel({"docs", "g.taveldoc"});
    EXPECT_EQ(r.out, "Writing " + top + "/docs/guide/g.html\n\n");
    EXPECT_EQ(read(top + "/docs/guide/g.html"), "<a href=\"../mani/x.html\">x(i)</a>");
}

TEST_F(DocsTest, FailuresShownToTheUser) {
    write("README.taveldoc", "text");
    struct Case {
        StringList args;
        std::string out;
        int status = 2;  // a mistake in the command line
    } cases[] = {
        {{"docs", "mann"},
         "There is no man page directory called \"mann\".\n"
         "The project's man page directories are: man1.\nDid you mean \"man1\"?\n"},
        {{"docs", "mandatory"},
         "There is no man page directory called \"mandatory\".\nThe project's man page directories are: man1.\n"},
        {{"docs", "bogus"}, "Unrecognized document target: \"bogus\"\nThe document targets are: docs, man1.\n"},
        {{"docs", "README.taveldoc"},
         "Writing " + top +
             "/README.html\n"
             "Document file \"" +
             top + "/README.taveldoc\" is not in the project document tree.\n",
         1},
        {{"docs", "a", "b"}, "Usage: tavel docs ?<target>?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_FALSE(file_exists(top + "/README.html"));
}

TEST_F(DocsTest, FailingMacroStopsTheRunAsAFatalError) {
    write("docs/guide/bad.taveldoc", "fine\n<section Bad x>\n");
    RunResult r = tavel({"docs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Writing " + top + "/docs/index.html\nWriting " + top + "/docs/guide/bad.html\n" +
                         "Error in macro at line 2, column 0:\n<section Bad x>\n"
                         "--> Invalid section ID: \"Bad\"\n"
                         "    in docs/guide/bad.taveldoc:2:1\n");
    // Pages written before the failure stay; the failing one and later ones are not written.
    EXPECT_TRUE(file_exists(top + "/docs/index.html"));
    EXPECT_FALSE(file_exists(top + "/docs/guide/bad.html"));
    EXPECT_FALSE(file_exists(top + "/docs/man1/demo.html"));

    write("docs/man1/demo.manpage", "<manpage demo(1) D>\n<subsection S>");
    r = tavel({"docs", "man1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Writing " + top + "/docs/man1/demo.html\n" +
                         "Error in macro at line 2, column 0:\n<subsection S>\n"
                         "--> subsection found before any section, \"S\"\n"
                         "    in docs/man1/demo.manpage:2:1\n");
    EXPECT_FALSE(file_exists(top + "/docs/man1/index.html"));
}

// A macro that does not end, one that is not there and a block left open are
// the author's mistakes: the processor's message, then the file, the line and
// the column counted from 1, and what to do.
TEST_F(DocsTest, UnfinishedAndUnknownMacrosAndOpenContextsNameTheirPlace) {
    const std::string unfinished =
        "The macro that begins there has no end: check its braces, brackets and quotes\n"
        "and its closing \">\"; a \"<\" of the text is written <lb>.\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"<b {x>",
         "Error in reading macro at line 1, column 0:\n<>\n--> Unexpected EOF in macro:\n<b {x>\n"
         "    in docs/index.taveldoc:1:1\n" +
             unfinished},
        // A tab is one column.
        {"line\n\tab <b {x>\nmore\n",
         "Error in reading macro at line 2, column 4:\n<>\n--> Unexpected EOF in macro:\n"
         "<b {x>\nmore\n    in docs/index.taveldoc:2:5\n" +
             unfinished},
        {"<listing>x",
         "The following context pushed by the macros was not popped: listing.\n"
         "    in docs/index.taveldoc\n"},
        {"<document Title>\n<sectoin intro Intro>\n</document>",
         "Error in macro at line 2, column 0:\n<sectoin intro Intro>\n--> invalid command name \"sectoin\"\n"
         "    in docs/index.taveldoc:2:1\nDid you mean \"section\"?\n"},
        // Nothing close: no guess.
        {"<frobnicate>",
         "Error in macro at line 1, column 0:\n<frobnicate>\n--> invalid command name \"frobnicate\"\n"
         "    in docs/index.taveldoc:1:1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write("docs/index.taveldoc", c.text);
        RunResult r = tavel({"docs", "docs"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Writing " + top + "/docs/index.html\n" + c.message);
    }
}

TEST_F(DocsTest, ProjectWithoutDocsDirectoryHasNothingToDo) {
    write("docs/man1/demo.manpage", "");
    ASSERT_EQ(run({"rm", "-r", top + "/docs"}).status, 0);
    RunResult r = tavel({"docs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
}

// The pages of a new project, kept as fixtures so that any change in the
// formatted output shows up in review.
TEST_F(DocsTest, NewProjectPagesMatchTheirFixtures) {
    ASSERT_EQ(tavel({"docs"}).status, 0);
    for (std::string page : {"index.html", "man1/demo.html", "man1/index.html"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Page("docs/" + page), read(source_path("tests/cli/fixtures/newapp-docs/" + page)));
    }
}

// A tree may be someone else's clone: links that lead back into the scan or out
// of the docs tree are skipped with a warning, and a document reads no file
// from outside the project tree.
TEST_F(DocsTest, LinksOutOfTheTreeOrBackIntoTheScanAreSkipped) {
    write("docs/a/b/doc.taveldoc", "b");
    write(root() + "/outside/far.taveldoc", "far");
    for (auto [target, link] : {std::pair{".", "docs/loop"},
                                {"../../a", "docs/a/b/c"},
                                {"/", "docs/root"},
                                {"../../outside", "docs/away"},
                                {"../../outside/far.taveldoc", "docs/far.taveldoc"}})
        ASSERT_EQ(run({"ln", "-s", target, top + "/" + link}).status, 0);
    RunResult r = tavel({"docs", "docs"});
    EXPECT_EQ(r.status, 0);
    RunResult all = tavel({"docs"});
    EXPECT_EQ(all.status, 0);
    std::string out = all.out;
    for (const auto& line :
         {"Warning: skipped link \"" + top + "/docs/loop\": it leads back to a directory already scanned\n",
          "Warning: skipped link \"" + top + "/docs/a/b/c\": it leads back to a directory already scanned\n",
          "Warning: skipped link \"" + top + "/docs/root\": it leads out of the documentation tree\n",
          "Warning: skipped link \"" + top + "/docs/away\": it leads out of the documentation tree\n",
          "Warning: skipped link \"" + top + "/docs/far.taveldoc\": it leads out of the documentation tree\n",
          "Writing " + top + "/docs/a/b/doc.html\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
    }
    EXPECT_EQ(out.find("/doc.html\n"), out.rfind("/doc.html\n")) << out;
    EXPECT_EQ(out.find("far.html"), std::string::npos);
    EXPECT_FALSE(file_exists(root() + "/outside/far.html"));

    // Man page directories that lead out of the tree are skipped alike.
    ASSERT_EQ(run({"ln", "-s", root() + "/outside", top + "/docs/manx"}).status, 0);
    write(root() + "/outside/x.manpage", "<manpage x(n) X>");
    r = tavel({"docs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Warning: skipped link \"" + top + "/docs/manx\": it leads out of the documentation tree\n"),
              std::string::npos)
        << r.out;
    // So are such links given as targets.
    for (std::string target : {"manx", "away"}) {
        r = tavel({"docs", target});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Warning: skipped link \"" + top + "/docs/" + target +
                             "\": it leads out of the documentation tree\n\n");
    }
    EXPECT_FALSE(file_exists(root() + "/outside/x.html"));
    EXPECT_FALSE(file_exists(root() + "/outside/index.html"));
    EXPECT_FALSE(file_exists(root() + "/outside/far.html"));
}

// A document linked to a file elsewhere in the project is the project's own:
// it is formatted where the link is, in every scan that finds it.
TEST_F(DocsTest, ADocumentLinkedToAFileElsewhereInTheProjectIsFormatted) {
    write("top.taveldoc", "<b top>");
    ASSERT_EQ(run({"ln", "-s", "../top.taveldoc", top + "/docs/top.taveldoc"}).status, 0);
    for (StringList args : {StringList{"docs"}, StringList{"docs", "docs"}, StringList{"docs", "docs/top.taveldoc"}}) {
        SCOPED_TRACE(join(args, " "));
        std::filesystem::remove(top + "/docs/top.html");
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Writing " + top + "/docs/top.html\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_EQ(read(top + "/docs/top.html"), "<b>top</b>");
    }
    EXPECT_FALSE(file_exists(top + "/top.html"));
}

TEST_F(DocsTest, DocumentsReadNoFileFromOutsideTheProjectTree) {
    write(root() + "/secret.txt", "token");
    write("docs/inc.txt", "<b included>");
    ASSERT_EQ(run({"ln", "-s", root() + "/secret.txt", top + "/docs/secret.txt"}).status, 0);
    struct Case {
        std::string file;
        std::string shown;
    } cases[] = {
        {"/proc/self/environ", "/proc/self/en..."},
        {top + "/docs/secret.txt", top.substr(0, 7) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write("docs/index.taveldoc", "<macro expandfile " + c.file + ">");
        RunResult r = tavel({"docs", "docs"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("--> couldn't open \"" + c.file + "\": no such file or directory\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("token"), std::string::npos);
    }
    // A document named on the command line that lies outside the tree, or
    // is a link there, is refused as such; nothing is written.
    write("docs/index.taveldoc", "index");
    write(root() + "/far.taveldoc", "far");
    ASSERT_EQ(run({"ln", "-s", root() + "/secret.txt", top + "/docs/evil.taveldoc"}).status, 0);
    for (std::string doc : {top + "/docs/evil", root() + "/far"}) {
        SCOPED_TRACE(doc);
        RunResult r = tavel({"docs", doc + ".taveldoc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  "Writing " + doc + ".html\nDocument file \"" + doc + ".taveldoc\" lies outside the project tree.\n");
        EXPECT_FALSE(file_exists(doc + ".html"));
    }
    ASSERT_EQ(run({"rm", top + "/docs/evil.taveldoc"}).status, 0);

    write("docs/index.taveldoc", "<macro expandfile " + top + "/docs/inc.txt>");
    EXPECT_EQ(tavel({"docs", "docs"}).status, 0);
    EXPECT_EQ(read(top + "/docs/index.html"), "<b>included</b>");
}

// The expander is tavel's own: formatting needs neither Tcl's script library
// nor tcllib (with TCL_LIBRARY pointing at an empty directory, any package
// require, textutil::expander's included, would fail).
TEST_F(DocsTest, FormatsWithoutTheScriptLibraryOrTcllib) {
    write(root() + "/empty/.keep", "");
    RunResult r =
        run({"env", "TCL_LIBRARY=" + root() + "/empty", "TCLLIBPATH=" + root() + "/empty", TAVEL_BINARY, "docs"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Writing " + top + "/docs/index.html\nWriting " + top + "/docs/man1/demo.html\n" + "Writing " +
                         top + "/docs/man1/index.html\n\n");
    EXPECT_EQ(Page("docs/man1/demo.html"), read(source_path("tests/cli/fixtures/newapp-docs/man1/demo.html")));
}

// About 40,000 nested brackets overflowed Tcl's recursive parser; now the
// document fails as its macro does, well before the stack runs out.
TEST_F(DocsTest, DeeplyNestedMacroIsAFatalErrorNotACrash) {
    write("docs/index.taveldoc", "text\n<b " + std::string(40000, '[') + std::string(40000, ']') + ">\n");
    RunResult r = tavel({"docs", "docs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Writing " + top + "/docs/index.html\nError in macro at line 2, column 0:\n<b [[[[[", 0), 0u)
        << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("\n--> commands nested too deeply (more than "), std::string::npos) << r.out.substr(0, 300);
    EXPECT_FALSE(file_exists(top + "/docs/index.html"));
}

// A macro loop that never ends stops its document, taveldoc or man page, as a
// failing macro does, instead of hanging the run.
TEST_F(DocsTest, MacroLoopThatNeverEndsIsAFatalErrorNotAHang) {
    write("docs/index.taveldoc", "<document T>\n<while 1 {incr i}>\n</document>\n");
    RunResult r = tavel({"docs", "docs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Writing " + top + "/docs/index.html\nError in macro at line 2, column 0:\n<while 1 {incr i}>\n" +
                         "--> command count limit exceeded\n    in docs/index.taveldoc:2:1\n");
    EXPECT_FALSE(file_exists(top + "/docs/index.html"));

    write("docs/man1/demo.manpage", "<manpage demo(1) D>\n<section S>\n<for {} 1 {} {set x 1}>\n</manpage>\n");
    r = tavel({"docs", "man1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("--> command count limit exceeded\n    in docs/man1/demo.manpage:3:1\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(file_exists(top + "/docs/man1/demo.html"));
}
