
proc tsubst {tstring} {
    if {[regexp {^(\s*)\|<--[^\n]*(?:\n|$)} $tstring whole lead]} {
        set indent [lindex [split $lead \n] end]
        set rest [string range $tstring [string length $whole] end]
        if {$indent ne ""} {
            set len [string length $indent]
            set lines {}
            foreach line [split $rest \n] {
                if {[string equal -length $len $indent $line]} {
                    set line [string range $line $len end]
                }
                lappend lines $line
            }
            set rest [join $lines \n]
        }
        set tstring $rest
    }
    return [uplevel 1 [list subst $tstring]]
}

proc template {name arglist initbody {template ""}} {
    if {$template eq ""} {
        set template $initbody
        set initbody ""
    }
    uplevel 1 [list proc $name $arglist "$initbody\n[list tsubst $template]"]
}
