// Plain help-style text as man(7) markup.
#include <gtest/gtest.h>

#include "support/roff.hpp"

// A line that starts with a dot or a single quote is a request to roff, so such text gets a
// zero-width \& in front. Backslashes are escaped too: "C:\dir\n" becomes "C:\edir\en".
TEST(RoffTest, EscapesWhatRoffWouldReadAsMarkup) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain words", "plain words"},
        {"-verbose and a-b", "\\-verbose and a\\-b"},
        {"C:\\dir\\n", "C:\\edir\\en"},
        {".tavel holds logs", "\\&.tavel holds logs"},
        {"'quoted' `cmd`", "\\&\\(aqquoted\\(aq \\(gacmd\\(ga"},
    };
    for (const auto& [text, roff] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(roff::escape(text), roff);
    }
}

// Unindented text is filled, with trailing blanks dropped. Indentation turns into nested blocks:
// four columns give .RS 4, seven give .RS 3 inside it, and each is closed by its own .RE.
TEST(RoffTest, KeepsTheLayoutOfAHelpText) {
    const std::string text =
        "Intro text that is\n"
        "filled.  \n"
        "\n"
        "tavel x sub <name>\n"
        "    Does sub.\n"
        "\n"
        "    * one\n"
        "    * two,\n"
        "      continued\n"
        "\n"
        "       tavel x sub -flag\n"
        "\n"
        "man1   - Section (1)\n"
        "mann   - Section (n)\n";
    EXPECT_EQ(roff::from_text(text),
              ".PP\nIntro text that is\nfilled.\n"
              ".PP\n\\fBtavel x sub <name>\\fR\n.RS 4\nDoes sub.\n"
              ".IP \\(bu 2\n.PD 0\none\n.IP \\(bu 2\ntwo,\ncontinued\n.PD\n"
              ".RS 3\n.PP\n.nf\ntavel x sub \\-flag\n.fi\n"
              ".RE\n.RE\n.PP\n.nf\nman1   \\- Section (1)\nmann   \\- Section (n)\n.fi\n");
}
