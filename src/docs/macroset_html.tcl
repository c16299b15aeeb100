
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
