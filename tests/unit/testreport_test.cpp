// What the JUnit report makes of text that XML 1.0 cannot carry.
#include <gtest/gtest.h>

#include "app/running/testreport.hpp"

TEST(XmlText, KeepsValidTextAndEscapesTheRest) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain <&> \"quoted\"", "plain <&> \"quoted\""},  // markup is the XML writer's business
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"bell\x07 esc\x1b us\x1f del\x7f", "bell\\x07 esc\\x1B us\\x1F del\x7f"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},  // é € and U+1F600
        {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\\uFFFE\\uFFFF\xef\xbf\xbd"},            // U+FFFD stays
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},    // a sequence cut short at the end
        {"\xc3(", "\\xC3("},  // ... and in the middle
        {"\xe2\x82", "\\xE2\\x82"},
        {"\xc0\x80 \xe0\x80\xaf", "\\xC0\\x80 \\xE0\\x80\\xAF"},  // overlong forms
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                      // a lone surrogate, as Tcl writes one
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},             // beyond U+10FFFF
        {"\x80 a", "\\x80 a"},                                    // a continuation byte alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(testreport::xml_text(c.in), c.out);
    }
}
