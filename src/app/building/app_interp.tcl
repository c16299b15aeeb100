# Sets up an interpreter of an application that tavel wrapped, as interp.tcl
# beside its main.tcl: the application's packages and modules come first,
# and a package that the application carries loads from the copy it carries,
# whatever TCLLIBPATH, auto_path or the machine holds.  main.tcl runs this in
# the application's first interpreter, tavel's basekits in every interpreter
# that they initialise, and it follows the application into the interpreters
# that it creates: those of `interp create` run it too, and those that the
# safe base makes get the same package rule.
if {[info exists ::tavel_pins::script]} return
namespace eval ::tavel_pins {
    variable script [file normalize [info script]]
    # The versions of each package that the application carries.
    variable carried %carried

    # Of two copies of one version, Tcl takes the one that comes first on
    # auto_path, and of two modules, the first on the module path.
    apply {{root} {
        set lib [file join $root lib]
        set ::auto_path [linsert [lsearch -all -inline -not -exact $::auto_path $lib] 0 $lib]
        set modules [file join $root modules]
        if {[file isdirectory $modules]} {
            ::tcl::tm::path remove $modules
            ::tcl::tm::path add $modules
        }
    }} [file dirname $script]

    # After each search for packages, the other versions of a carried
    # package are forgotten, unless a requirement asks for a version that
    # only they satisfy.  (Safe interpreters get a copy of this procedure:
    # it may use only what they have.)
    proc unknown {next name args} {
        variable carried
        if {[llength $next]} { uplevel 1 [list {*}$next $name {*}$args] }
        dict for {pkg versions} $carried {
            if {[package provide $pkg] ne ""} continue
            set known [package versions $pkg]
            set mine [lmap v $versions { if {$v in $known} { set v } else continue }]
            if {![llength $mine] || [llength $mine] == [llength $known]} continue
            if {$pkg eq $name && [llength $args]} {
                set mine_fit 0
                set others_fit 0
                foreach v $known {
                    if {![package vsatisfies $v {*}$args]} continue
                    if {$v in $mine} { set mine_fit 1 } else { set others_fit 1 }
                }
                if {$others_fit && !$mine_fit} continue
            }
            set scripts [lmap v $mine { package ifneeded $pkg $v }]
            package forget $pkg
            foreach v $mine script $scripts { package ifneeded $pkg $v $script }
        }
    }
    package unknown [list ::tavel_pins::unknown [package unknown]]

    # An interpreter that `interp create` made (its subcommand may be
    # abbreviated) runs this script too.  A safe one gets its package rule
    # from the safe base, when that sets it up.
    proc created {command code result op} {
        set sub [lindex $command 1]
        if {$code != 0 || [string length $sub] < 2 || [string first $sub create] != 0} return
        if {[interp issafe $result]} {
            safebase
        } elseif {![interp eval $result {info exists ::tavel_pins::script}]} {
            variable script
            interp eval $result [list source $script]
        }
    }
    trace add execution ::interp leave ::tavel_pins::created

    # The safe base sets up a safe interpreter in ::safe::InterpInit, which
    # ends by giving the interpreter Tcl's own package search: the package
    # rule goes around that one.  The safe base is loaded when first used,
    # through auto_load, or by a script that sources it.
    proc safebase {args} {
        if {[namespace which -command ::safe::InterpInit] eq ""} return
        if {{leave ::tavel_pins::safeinit} ni [trace info execution ::safe::InterpInit]} {
            trace add execution ::safe::InterpInit leave ::tavel_pins::safeinit
        }
    }
    proc safeinit {command code result op} {
        if {$code != 0} return
        variable carried
        interp eval $result [list namespace eval ::tavel_pins [list variable carried $carried]]
        interp eval $result [list proc ::tavel_pins::unknown {next name args} [info body unknown]]
        interp eval $result {package unknown [list ::tavel_pins::unknown [package unknown]]}
    }
    if {[namespace which -command ::auto_load] ne ""} {
        trace add execution ::auto_load leave ::tavel_pins::safebase
    }
    safebase
}
