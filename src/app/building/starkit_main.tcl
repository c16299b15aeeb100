# Starts the application that tavel wrapped here.
namespace eval ::tavel_app {
    variable root [file dirname [file normalize [info script]]]
    variable carried %carried
    if {[file isdirectory [file join $root modules]]} {
        ::tcl::tm::path add [file join $root modules]
    }
    set ::auto_path [linsert $::auto_path 0 [file join $root lib]]
    # In a standalone executable the program itself is the application.
    if {$::argv0 eq [info script]} {
        set ::argv0 [info nameofexecutable]
    }

    # After each search for packages, the other versions of a carried
    # package are forgotten, unless a requirement asks for a version that
    # only they satisfy.
    proc unknown {next name args} {
        variable carried
        if {[llength $next]} { uplevel 1 [list {*}$next $name {*}$args] }
        dict for {pkg versions} $carried {
            if {[package provide $pkg] ne ""} continue
            set known [package versions $pkg]
            set mine [lmap v $versions { if {$v in $known} { set v } else continue }]
            if {![llength $mine] || [llength $mine] == [llength $known]} continue
            if {$pkg eq $name && [llength $args]} {
                set fits 0
                foreach v $mine { if {[package vsatisfies $v {*}$args]} { set fits 1 } }
                if {!$fits} continue
            }
            set scripts [lmap v $mine { package ifneeded $pkg $v }]
            package forget $pkg
            foreach v $mine script $scripts { package ifneeded $pkg $v $script }
        }
    }
    package unknown [list ::tavel_app::unknown [package unknown]]
}
source [file join $::tavel_app::root %loader]
