# Starts the application that tavel wrapped here.
namespace eval ::tavel_app {
    variable root [file dirname [file normalize [info script]]]
    # The application's packages and modules first, and the packages it
    # carries pinned, here and in every interpreter it creates.
    uplevel #0 [list source [file join $root interp.tcl]]
    # In a standalone executable the program itself is the application.
    if {$::argv0 eq [info script]} {
        set ::argv0 [info nameofexecutable]
    }
}
source [file join $::tavel_app::root %loader]
