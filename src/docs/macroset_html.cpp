#include "docs/macroset_html.hpp"

namespace {

// Ordinary procedures, so that a wrong argument count gets Tcl's own message.
const char* const k_macros = R"tcl(
foreach tag {b i code tt pre em strong} {
    proc $tag {args} [string map [list %TAG% $tag] {
        if {[llength $args] == 0} {
            return "<%TAG%>"
        }
        return "<%TAG%>$args</%TAG%>"
    }]
    proc /$tag {} [list return "</$tag>"]
}
foreach tag {p ul ol li} {
    proc $tag {} [list return "<$tag>"]
    proc /$tag {} [list return "</$tag>"]
}
unset tag
proc br {} {return "<br>"}
proc hrule {} {return "<hr>\n"}
proc lb {} {return "&lt;"}
proc rb {} {return "&gt;"}
proc link {url {text ""}} {
    if {$text eq ""} {
        set text $url
    }
    return "<a href=\"$url\">$text</a>"
}
proc deflist {args} {return "<dl>\n"}
proc def {text} {return "<dt><b>[expand $text]</b><dd>\n"}
proc /deflist {args} {return "</dl>\n"}
proc topiclist {} {return "<table class=\"topiclist\">"}
proc topic {topic} {
    return "<tr class=\"topicrow\">\n<td class=\"topicname\">[expand $topic]</td>\n<td class=\"topictext\">"
}
proc /topic {} {return "</td></tr>"}
proc /topiclist {args} {return "</table>"}
proc box {} {return "<div class=\"box\">"}
proc /box {} {return "</div>"}
proc example {} {return "<pre class=\"example\">"}
proc /example {} {return "</pre>"}
proc listing {} {
    macro cpush listing
    return
}
proc /listing {} {
    set lines {}
    set num 0
    foreach line [split [string trim [macro cpop listing]] \n] {
        lappend lines [format {<span class="linenum">%04d</span> %s} [incr num] $line]
    }
    return "<pre class=\"listing\">\n[join $lines \n]\n</pre>\n"
}
proc mark {symbol} {return "<div class=\"mark\">$symbol</div>"}
proc bigmark {symbol} {return "<div class=\"bigmark\">$symbol</div>"}
)tcl";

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

void install(Macro& processor) { processor.eval(k_macros); }

const std::string& css() {
    static const std::string text = k_css;
    return text;
}

}  // namespace macroset_html
