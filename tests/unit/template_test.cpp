// Placeholder templates and substitution templates with the indent mark.
#include <gtest/gtest.h>

#include "support/tcl.hpp"
#include "support/template.hpp"

TEST(MapSubst, OutdentsAndEndsWithOneLineFeed) {
    EXPECT_EQ(mapsubst("\n    # %project\n\n      indented\n    last   \n  ", {{"project", "demo"}}),
              "# demo\n\n  indented\nlast\n");
    EXPECT_EQ(mapsubst("", {}), "\n");
}

TEST(MapSubst, ReplacesNamedValuesOnly) {
    const NamedValues v{{"project", "demo"}, {"description", "about %project and \\\\"}, {"version", "1.0"}};
    struct Case {
        std::string text, out;
    };
    const Case cases[] = {
        {"%project %version", "demo 1.0\n"},
        {"%apps %libs %platform %", "%apps %libs %platform %\n"},  // no value: kept
        {"%description", "about %project and \\\\\n"},             // inserted text is not rescanned
        {"export \\\\\n    a \\ b", "export \\\n    a \\ b\n"},    // doubled backslash gives one
        {"%projects %project_x", "demos demo_x\n"},                // the name ends anywhere
        {"%%project", "%demo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mapsubst(c.text, v), c.out);
    }
}

TEST(MapSubst, EarlierValuesWinOnACommonPrefix) {
    EXPECT_EQ(mapsubst("%appname", {{"app", "X"}, {"appname", "Y"}}), "Xname\n");
    EXPECT_EQ(mapsubst("%appname", {{"appname", "Y"}, {"app", "X"}}), "Y\n");
}

TEST(IndentMark, TsubstSetsTheLeftMargin) {
    tcl::Interp interp;
    define_template_commands(interp);
    struct Case {
        std::string text, out;
    };
    const Case cases[] = {
        {"\n    |<--\n      one\n        two\n    three\n", "  one\n    two\nthree\n"},
        {"  |<-- anything here\n  a\n b\n", "a\n b\n"},  // lines without the indent keep theirs
        {"|<--\nx\n  y", "x\n  y"},                      // mark at column zero
        {"\n\n\t|<--\n\tx", "x"},
        {"  no mark\n  |<--\n", "  no mark\n  |<--\n"},  // the mark must come first
        {"|<--", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(interp.call({"tsubst", c.text}), c.out);
    }
}

TEST(TclTemplates, TemplateDefinesAProcedureFilledBySubstitution) {
    tcl::Interp interp;
    define_template_commands(interp);
    interp.eval(R"(
        template greet {name {greeting Hello}} {set n [string length $name]} {
            |<--
              $greeting, $name!
                [string repeat * $n]\t.
        }
        template plain {x} {value $x}
    )");
    // The closing line is less indented than the mark and keeps its blanks.
    EXPECT_EQ(interp.eval("greet World"), "  Hello, World!\n    *****\t.\n        ");
    EXPECT_EQ(interp.eval("greet Tcl Hi"), "  Hi, Tcl!\n    ***\t.\n        ");
    EXPECT_EQ(interp.eval("plain 1"), "value 1");
    // tsubst runs in its caller's context.
    EXPECT_EQ(interp.eval("proc t {} {set v 7; tsubst {\n  |<--\n  v=$v}}; t"), "v=7");
}
