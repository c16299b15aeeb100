# Reads each package index in a safe interpreter of its own, as the package
# search of a safe interpreter reads one: it may declare packages, source
# files of its own directory and ask about names, and nothing else.
namespace eval ::tavel_check {
    variable mark [lindex $::argv 0]

    proc say {args} {
        variable mark
        puts [list $mark {*}$args]
        flush stdout
    }

    # An index may ask whether a file of its own package is there (a shared
    # library for this system, say); of every other path the answer is no.
    proc ask {dir question path} {
        if {[string match ~* $path]} { set path ./$path }
        set path [file normalize $path]
        if {$path ne $dir && [string first $dir/ $path] != 0} { return 0 }
        return [file $question $path]
    }

    # An index that would end the shell ends its own reading.
    variable quit 0
    proc quit {args} {
        variable quit 1
        return -code error "exit"
    }

    foreach item [lindex $::argv 1] {
        lassign $item dir name version
        set dir [file normalize $dir]
        set i [::safe::interpCreate -accessPath [list [info library] $dir] -nested 0]
        interp alias $i exit {} ::tavel_check::quit
        foreach question {exists isfile isdirectory} {
            interp alias $i ::tcl::file::$question {} ::tavel_check::ask $dir $question
        }
        set known {}
        foreach n [$i eval {package names}] {
            foreach v [$i eval [list package versions $n]] { dict set known [list $n $v] 1 }
        }
        set why ""
        variable quit 0
        if {[catch {
            $i eval [list set dir $dir]
            $i eval [list source [file join $dir pkgIndex.tcl]]
        } msg]} {
            set why [expr {$quit ? "its pkgIndex.tcl calls exit" : "its pkgIndex.tcl failed: $msg"}]
        }
        set ok 0
        foreach v [$i eval [list package versions $name]] {
            if {[package vcompare $v $version] == 0} { set ok 1 }
        }
        # Every package version that the index declared, as names and versions.
        set declared {}
        foreach n [$i eval {package names}] {
            foreach v [$i eval [list package versions $n]] {
                if {![dict exists $known [list $n $v]]} { lappend declared $n $v }
            }
        }
        ::safe::interpDelete $i
        # An index that fails does not declare what it declared before it did.
        if {$why ne ""} {
            say 0 $why {}
        } elseif {$ok} {
            say 1 {} $declared
        } else {
            say 0 "its pkgIndex.tcl does not declare that version" $declared
        }
    }
    say done
}
exit 0
