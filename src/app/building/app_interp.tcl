# Sets up an interpreter of an application that tavel wrapped, as interp.tcl
# beside its main.tcl: the application's packages and modules come first,
# and every package that the application carries loads from the copy it
# carries, whatever TCLLIBPATH, auto_path or the machine holds.  main.tcl
# runs this in the application's first interpreter, tavel's basekits in every
# interpreter that they initialise, and it follows the application into the
# interpreters that it creates: those of `interp create` run it too, and
# those that the safe base makes get the same package rule.
if {[info exists ::tavel_pins::script]} return
namespace eval ::tavel_pins {
    variable script [file normalize [info script]]
    variable root [file dirname $script]
    # The versions of each package that the wrapper packed for the
    # application's requirements (modules among them).
    variable carried %carried
    # The package directories packed, the project's own and the required
    # ones, relative to the root: each package that their indexes declare is
    # carried too.
    variable packed %packed
    # What is carried: package -> version -> the script that loads the
    # carried copy, or "" for the script that the package search registers.
    # Learned from the indexes at the first search.
    # variable pins

    # Of two copies of one version that the package search finds, Tcl takes
    # the one that comes first on auto_path, and of two modules, the first on
    # the module path.
    apply {{root} {
        set lib [file join $root lib]
        set ::auto_path [linsert [lsearch -all -inline -not -exact $::auto_path $lib] 0 $lib]
        set modules [file join $root modules]
        if {[file isdirectory $modules]} {
            ::tcl::tm::path remove $modules
            ::tcl::tm::path add $modules
        }
    }} $root

    # Reads the packed indexes for what they declare, as the package search
    # reads them (in a procedure, with `dir` set), but with each `package
    # ifneeded` noted in pins instead of registered.
    proc learn {} {
        variable carried
        variable packed
        variable root
        variable pins {}
        dict for {pkg versions} $carried {
            foreach v $versions { dict set pins $pkg $v "" }
        }
        foreach rel $packed {
            set dir [file join $root $rel]
            catch {apply {{dir} { source [file join $dir pkgIndex.tcl] } ::tavel_pins::index} $dir}
        }
    }
    namespace eval index {
        proc package {args} {
            if {[llength $args] == 4 && [lindex $args 0] eq "ifneeded"} {
                lassign $args - name version script
                dict set ::tavel_pins::pins $name $version $script
                return
            }
            tailcall ::package {*}$args
        }
    }

    # After each search for packages, a carried package that is not loaded
    # yet has its carried versions, with their scripts, and no other, unless
    # a requirement asks for a version that only another copy has.  (Safe
    # interpreters get a copy of this procedure, with pins that name no
    # script: it may use only what they have.)
    proc unknown {next name args} {
        variable pins
        if {[llength $next]} { uplevel 1 [list {*}$next $name {*}$args] }
        if {![info exists pins]} { learn }
        dict for {pkg mine} $pins {
            if {[package provide $pkg] ne ""} continue
            set known [package versions $pkg]
            set keep {}
            dict for {v run} $mine {
                if {$run eq ""} {
                    if {$v ni $known} continue
                    set run [package ifneeded $pkg $v]
                }
                dict set keep $v $run
            }
            if {![dict size $keep]} continue
            set same [expr {[llength $known] == [dict size $keep]}]
            foreach v $known {
                if {!$same} break
                set same [expr {[dict exists $keep $v] && [dict get $keep $v] eq [package ifneeded $pkg $v]}]
            }
            if {$same} continue
            if {$pkg eq $name && [llength $args]} {
                set mine_fit 0
                set others_fit 0
                foreach v [lsort -unique [concat $known [dict keys $keep]]] {
                    if {![package vsatisfies $v {*}$args]} continue
                    if {[dict exists $keep $v]} { set mine_fit 1 } else { set others_fit 1 }
                }
                if {$others_fit && !$mine_fit} continue
            }
            package forget $pkg
            dict for {v run} $keep { package ifneeded $pkg $v $run }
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
    # The safe interpreter sees the directories by other names: its pins
    # keep the scripts that its own search registers.
    proc safeinit {command code result op} {
        if {$code != 0} return
        variable pins
        if {![info exists pins]} { learn }
        set theirs [dict map {pkg versions} $pins { dict map {v run} $versions { string cat } }]
        interp eval $result [list namespace eval ::tavel_pins [list variable pins $theirs]]
        interp eval $result [list proc ::tavel_pins::unknown {next name args} [info body unknown]]
        interp eval $result {package unknown [list ::tavel_pins::unknown [package unknown]]}
    }
    if {[namespace which -command ::auto_load] ne ""} {
        trace add execution ::auto_load leave ::tavel_pins::safebase
    }
    safebase
}
