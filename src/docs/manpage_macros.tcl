
proc tag {name {text ""}} {
    set result "[tt][lb]$name"
    if {$text ne ""} {
        append result " [expand $text]"
    }
    append result "[rb][/tt]"
}
proc xtag {name} {
    set parts [split $name #]
    if {[llength $parts] == 2} {
        lassign $parts page tag
    } else {
        set page ""
        set tag $name
    }
    return "[tt][lb][xref $page#$tag $tag][rb][/tt]"
}
