// Tagged blocks: finding the first complete block of a tag and replacing it.
#include <gtest/gtest.h>

#include "app/project/sync.hpp"

TEST(TagSplit, FindsOnlyCompleteBlocksAtTheLeftMargin) {
    struct Case {
        const char* name;
        std::string text;
        bool found;
        StringList block;
    };
    const Case cases[] = {
        {"no markers", "package require Tcl 8.6\n", false, {}},
        {"begin without end", "# -tavel-tcl-begin\npackage require Tcl 8.6\n", false, {}},
        {"end before begin", "# -tavel-tcl-end\n# -tavel-tcl-begin\nx\n", false, {}},
        {"indented markers", "  # -tavel-tcl-begin\nx\n  # -tavel-tcl-end\n", false, {}},
        {"another tag", "# -tavel-tk-begin\nx\n# -tavel-tk-end\n", false, {}},
        {"text after the markers", "# -tavel-tcl-begin DO NOT EDIT\nx\n# -tavel-tcl-end here\n", true, {"x"}},
        {"empty block", "a\n# -tavel-tcl-begin\n# -tavel-tcl-end\nb\n", true, {}},
        {"second begin is a block line",
         "# -tavel-tcl-begin\n# -tavel-tcl-begin\nx\n# -tavel-tcl-end",
         true,
         {"# -tavel-tcl-begin", "x"}},
        {"only the first block",
         "# -tavel-tcl-begin\nx\n# -tavel-tcl-end\n# -tavel-tcl-begin\ny\n# -tavel-tcl-end\n",
         true,
         {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = tagsplit("tcl", c.text);
        ASSERT_EQ(parts.has_value(), c.found);
        if (!parts) continue;
        EXPECT_EQ(parts->block, c.block);
        EXPECT_TRUE(parts->before.back().rfind("# -tavel-tcl-begin", 0) == 0);
        EXPECT_TRUE(parts->after.front().rfind("# -tavel-tcl-end", 0) == 0);
        // The three parts give back the text exactly.
        StringList all = parts->before;
        all.insert(all.end(), parts->block.begin(), parts->block.end());
        all.insert(all.end(), parts->after.begin(), parts->after.end());
        EXPECT_EQ(join(all, "\n"), c.text);
    }
}

TEST(TagSplit, KeepsTheFinalLineFeedAsAnEmptyLine) {
    auto parts = tagsplit("tk", "if {1} {\n# -tavel-tk-begin\n    x\n# -tavel-tk-end\n}\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->before, (StringList{"if {1} {", "# -tavel-tk-begin"}));
    EXPECT_EQ(parts->after, (StringList{"# -tavel-tk-end", "}", ""}));
}

TEST(TagReplace, ReplacesTheBlockAndNothingElse) {
    const std::string loader = "head\n# -tavel-tk-begin\n    package require Tk 8.5\n# -tavel-tk-end\ntail\n";
    EXPECT_EQ(tagreplace("tk", loader, "package require Tk 8.6"),
              "head\n# -tavel-tk-begin\npackage require Tk 8.6\n# -tavel-tk-end\ntail\n");
    // Stable once rewritten.
    std::string once = tagreplace("tk", loader, "package require Tk 8.6");
    EXPECT_EQ(tagreplace("tk", once, "package require Tk 8.6"), once);
    // Several lines, and no final line feed stays without one.
    EXPECT_EQ(tagreplace("require", "# -tavel-require-begin\n# -tavel-require-end", "a\nb"),
              "# -tavel-require-begin\na\nb\n# -tavel-require-end");
    // No complete block: the text comes back as it was.
    const std::string open = "# -tavel-tk-begin\npackage require Tk 8.5\n";
    EXPECT_EQ(tagreplace("tk", open, "package require Tk 8.6"), open);
    EXPECT_EQ(tagreplace("tcl", loader, "package require Tcl 8.6"), loader);
}
