// The native expander against tcllib's textutil::expander (with the program's
// corrections), the engine it replaces: the same results, the same error
// texts and the same state afterwards, over a table of edge cases and over
// the pages of the fixtures and the fuzzing seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/tcllib_expander.hpp"
#include "common/text.hpp"
#include "docs/macro.hpp"
#include "docs/macroset_html.hpp"
#include "docs/manpage.hpp"
#include "docs/taveldoc.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"
#include "test_support.hpp"

namespace {

// What one expansion came to: its result or its error, then the state that
// the next expansion starts from.
std::string Outcome(Macro& m, const std::string& text) {
    // Several texts change the error mode or the text command, so both are put back before each
    // run; otherwise one text's settings would colour the outcome of the next.
    m.errmode("fail");
    m.textcmd("");
    m.reset();
    std::string out;
    try {
        out = "ok: " + m.expand(text);
    } catch (const Error& e) {
        // The code goes into the outcome beside the message, so engines that agree on the words
        // but not on the code still count as different.
        out = "error (" + join(e.code(), " ") + "): " + e.message();
    }
    // The state is read before anything is put back, so a text that failed halfway shows the
    // position, context and brackets it left behind.
    out += "\n| where " + m.where() + " | context " + m.cname() + " | brackets " + m.lb() + " " + m.rb() + " | mode " +
           m.errmode() + " | text " + m.textcmd();
    // Only the mode and the text command are restored here, without a reset. A text command such
    // as nosuch would otherwise meet the plain x of the follow-up text, while whatever else the
    // first expansion left can still show in its result.
    m.errmode("fail");
    m.textcmd("");
    return out + " | next " + m.expandonce("x<pass>");
}

class ExpanderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table writes its macros in single angle brackets, so these are set before the first
        // text is expanded.
        m.set_brackets("<", ">");
        m.macroset(macroset_html::install);
        m.reset();
    }
    // The outcomes of `text` with the native engine and with tcllib's.
    std::pair<std::string, std::string> Both(const std::string& text) {
        // Both engines serve the same Macro, one after the other. A new native engine goes in at
        // the end, so that the next text doesn't start on tcllib's.
        std::string native = Outcome(m, text);
        m.use_engine(tcllib_expander(m.name()));
        std::string oracle = Outcome(m, text);
        m.use_engine(Expander::native(m.name()));
        return {native, oracle};
    }
    // Lives for a whole test, so all texts of the table pass through this one processor.
    Macro m;
};

TEST_F(ExpanderTest, EdgeCasesAgreeWithTcllib) {
    // No entry states its expected result: the tcllib run supplies it. The multibyte texts tell
    // positions in characters from positions in bytes. In the one that starts with characters of
    // 2, 3 and 4 bytes and a space, the bracket stands at character offset 4 but byte offset 10.
    const char* const cases[] = {
        "",
        "plain text only\n",
        "<",
        "text ends with <",
        "<>",
        "< >",
        "a > b <b x> c >",
        "<b <i x>>",
        "<b {x>}> <b \"y>\"> <b \\>> <b [list >]>",
        "<b {x>",
        "<b {0123456789 0123456789 0123456789 0123456789 01234}",
        "\xc3\xa9\xc3\xa9 <b {\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9}",
        "<# a comment>x",
        "line 1\nline 2\n\t<nosuch 1>",
        "a\r\nb\r\n <nosuch>",
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 <nosuch \xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"
        "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80>",
        "bad \xe9\xff bytes <b \xe9> and <nosuch \x80>",
        "<nosuch>",
        "<nosuch 123456789 123456789 123456789 123456789>",
        "<macro lb {[[}><macro rb {]]}>[[b x]] <b y> [[macro where]]",
        "<macro lb (>(b x)<b y>",
        "x\n<macro rb >>>y <b z>>> <macro where>>>",
        "<expand {a <nosuch>}>",
        "1\n<def {a\n<nosuch>}>",
        "<macro errmode error>a<nosuch 1>b\n<nosuch 2>c<macro where>",
        "<macro errmode macro>a<nosuch 1>b<b {x>",
        "<macro errmode nothing>a<nosuch 1>b<macro where><b {x",
        "<macro errmode bogus>",
        "<macro textcmd {string toupper}>abc<b x>def",
        "<macro textcmd nosuch>abc",
        "<macro errmode error><macro textcmd nosuch>abc<macro textcmd {}>def",
        "<macro errmode macro><macro textcmd {string repeat}>abc",
        "<macro textcmd {a {b}>abc",
        "<listing>\none\n<b two>\n</listing>\n<nosuch>",
        "<listing>x",
        "<macro cpush a><macro cpush b>x",
        "<macro cpop expand>",
        "<macro cpop expand><macro cpop :0>",
        "<macro cpop expand><macro cpush expand>",
        "<macro cpop expand><macro cpush other>",
        "</listing>",
        "<macro cget nosuch>",
        "<macro cvar nosuch>",
        "<macro cset v 1><macro cvar v>|<macro cget v>|<macro cget lb>",
        "<macro cset lb {}>x<b y>",
        "<macro cpush c>inside<macro cname><set x [macro cpop c]>:<set x>",
        "<macro where><macro cpush c>\n<macro where></listing>",
        "<listing>\n\n<macro where>\n</listing><macro where>",
        "<return -code error oops>",
        "<return done>",
        "<break>",
        "<expand {<break>}>",
        "<expand {<continue>}>",
        "<error {multi\nline}>",
        "<macro reset><b x>",
        "<do {macro cpush q}>x",
        "<pass><expand {<pass><expand <pass>>}>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto [native, oracle] = Both(text);
        EXPECT_EQ(native, oracle);
    }
    // NUL needs its length: the literal above stops at it.
    std::string nul = std::string("a\0b <b x\0y> <nosuch \0>", 23);
    auto [native, oracle] = Both(nul);
    EXPECT_EQ(native, oracle);
}

// A document's page, or the error that formatting it raised.
std::string FormatWith(Macro& processor, bool tcllib, const std::function<std::string()>& format) {
    // The formatters aren't handed an engine, so it is swapped on the processor before they run.
    // An Error is turned into text below, which lets control reach the line that puts the native
    // engine back.
    if (tcllib) processor.use_engine(tcllib_expander(processor.name()));
    std::string out;
    try {
        // The two engines format at different moments, so times in the page are masked before the
        // outputs are compared.
        out = MaskTime(format());
    } catch (const Error& e) {
        out = "error (" + join(e.code(), " ") + "): " + e.message();
    }
    if (tcllib) processor.use_engine(Expander::native(processor.name()));
    return out;
}

// Each source is formatted both as a document and as a man page, whatever kind it was written as.
// One that a formatter refuses still counts, since the error text is compared in place of the
// page.
TEST(ExpanderPages, FixturesAndSeedsFormatAlikeWithBothEngines) {
    ScopedTempDir dir;
    std::vector<std::string> sources;
    for (const char* folder : {"tests/cli/fixtures/newapp/docs", "tests/fuzz/corpus/fuzz_docs"})
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(TAVEL_SOURCE_DIR) + "/" + folder))
            if (entry.is_regular_file()) sources.push_back(entry.path().string());
    // Without this floor, folders that had lost their files would leave the loop nothing to
    // compare, and the test would pass.
    ASSERT_GE(sources.size(), 4u);
    // One capture spans the whole loop, and what the formatters print is dropped at the end.
    testing::internal::CaptureStdout();
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        std::string text = readfile(source);
        // Nested deeper than Tcl's parser may go, a macro is refused; tcllib
        // fed it to that parser.
        if (tcl::nesting_depth(text) > tcl::nesting_limit()) continue;
        writefile(dir / "doc.taveldoc", text);
        writefile(dir / "mann/page.manpage", text);
        // The first index is the engine, with false as 0 for native and true as 1 for tcllib; the
        // second is 0 for the document and 1 for the man page. So results[1][0] is the document
        // formatted by tcllib.
        std::string results[2][2];
        for (bool tcllib : {false, true}) {
            results[tcllib][0] = FormatWith(taveldoc::processor(), tcllib, [&] {
                taveldoc::format(dir / "doc.taveldoc", {"-manroot", ".."});
                return readfile(dir / "doc.html");
            });
            results[tcllib][1] = FormatWith(manpage::processor(), tcllib, [&] {
                manpage::format(dir / "mann");
                // The index is compared along with the page, so a difference in either one shows.
                return readfile(dir / "mann/page.html") + readfile(dir / "mann/index.html");
            });
        }
        EXPECT_EQ(results[0][0], results[1][0]);
        EXPECT_EQ(results[0][1], results[1][1]);
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
