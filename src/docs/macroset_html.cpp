/*
 * Loads the HTML macros by evaluating an embedded Tcl script in the processor's current
 * interpreter, and supplies the matching style rules as text. The definitions live in that
 * interpreter alone, so a reset discards them until the script runs again.
 */
#include "docs/macroset_html.hpp"

#include <string>

#include "embedded/docs.hpp"

namespace {

// The text starts right after the opening delimiter and ends with a newline, so there is no blank
// first line and whatever follows starts on its own line.
const char* const k_css = R"css(tr.topicrow { vertical-align: baseline; }
td.topicname { font-weight: bold; }
div.box { border: 1px solid blue; background-color: #DEF4FA; padding: 2px; }
pre.example { border: 1px solid blue; background-color: #FAF5D2; padding: 2px; }
pre.listing { border: 1px solid blue; background-color: #FAF5D2; padding: 2px; }
span.linenum { background-color: #DEDC87; }
div.mark { font-family: Verdana; font-size: 75%; border: 1px solid black; background-color: black; color: white; border-radius: 10px; padding-left: 2px; padding-right: 2px; display: inline; }
div.bigmark { font-family: Verdana; font-size: 100%; border: 1px solid black; background-color: black; color: white; border-radius: 10px; padding-left: 2px; padding-right: 2px; display: inline; }
)css";

}  // namespace

namespace macroset_html {

// The macros are ordinary procedures (macroset_html.tcl), so that a wrong
// argument count gets Tcl's own message.
void install(Macro& processor) { processor.eval(std::string(embedded::k_html_macros)); }

const std::string& css() {
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid between calls.
    static const std::string text = k_css;
    return text;
}

}  // namespace macroset_html
