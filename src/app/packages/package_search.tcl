namespace eval ::tavel_search {
    variable mark [lindex $::argv 0]
    variable where
    variable tkfailed

    # Each answer goes out at once: when a package hangs, tavel knows which.
    proc say {args} {
        variable mark
        puts [list $mark {*}$args]
        flush stdout
    }

    # A path in normal form; a name that begins with "~" is a file of that
    # name here, as every Tcl takes it, not a home directory.
    proc normal {path} {
        if {[string match ~* $path]} { set path ./$path }
        return [file normalize $path]
    }

    proc record {i key kind path root} {
        variable where
        set where([list $i {*}$key]) [list $kind [normal $path] [normal $root]]
    }

    # Tk is installed but would not start (no display): what the package
    # needs is not learned in full here.
    proc tkfailed {i msg} {
        variable tkfailed
        if {![info exists tkfailed($i)]} { set tkfailed($i) $msg }
    }

    proc child {} {
        set i [interp create]
        # The package handlers load from Tcl's own library on first use:
        # before the search takes it off the child's path.
        $i eval {auto_load ::tcl::tm::UnknownHandler; auto_load ::tclPkgUnknown}
        interp alias $i ::tavel_where {} ::tavel_search::record $i
        interp alias $i ::tavel_tkfailed {} ::tavel_search::tkfailed $i
        $i eval {
            rename ::package ::tavel_package
            proc ::package {args} {
                if {[lindex $args 0] eq "ifneeded" && [llength $args] == 4} {
                    set key [lrange $args 1 2]
                    if {[uplevel 1 {info exists file}] && [string match *.tm [uplevel 1 {set file}]]
                            && [uplevel 1 {info exists path}]} {
                        ::tavel_where $key module [uplevel 1 {set file}] [uplevel 1 {set path}]
                    } elseif {[uplevel 1 {info exists dir}]} {
                        ::tavel_where $key dir [uplevel 1 {set dir}] {}
                    }
                }
                set code [catch {uplevel 1 [list ::tavel_package {*}$args]} result options]
                if {$code == 1 && [lindex $args 0] eq "require"} {
                    set name [lindex $args 1]
                    if {$name eq "-exact"} { set name [lindex $args 2] }
                    # Tk that is there but cannot start, not Tk that is missing.
                    if {[string equal -nocase $name Tk] && [llength [::tavel_package versions Tk]]} {
                        ::tavel_tkfailed $result
                    }
                }
                dict incr options -level
                return -options $options $result
            }
        }
        return $i
    }

    proc setpath {i dirs tms} {
        $i eval [list set ::auto_path $dirs]
        $i eval {catch {tcl::tm::path remove {*}[tcl::tm::path list]}}
        if {[llength $tms]} {
            $i eval [list catch [list tcl::tm::path add {*}[lreverse $tms]]]
        }
    }

    # The highest version of `name` that the child knows of and that
    # satisfies `req`, after asking its package path.
    proc best {i name req} {
        set reqs [expr {$req eq "" ? {} : [list $req]}]
        $i eval [list catch [list uplevel #0 [$i eval {::tavel_package unknown}] [list $name] {*}$reqs]]
        set best ""
        foreach v [$i eval [list ::tavel_package versions $name]] {
            if {($req eq "" || [package vsatisfies $v $req])
                    && ($best eq "" || [package vcompare $v $best] > 0)} {
                set best $v
            }
        }
        return $best
    }

    proc provided {i} {
        set result {}
        foreach p [$i eval {::tavel_package names}] {
            set v [$i eval [list ::tavel_package provide $p]]
            if {$v ne ""} { dict set result $p $v }
        }
        return $result
    }

    proc lookup {ref first syspath systm ownlib} {
        variable where
        variable tkfailed
        lassign $ref name req
        say lookup $ref
        set i [child]
        setpath $i $first {}
        set version [best $i $name $req]
        setpath $i [concat $first $syspath] $systm
        if {$version eq ""} {
            set version [best $i $name $req]
        }
        if {$version eq ""} {
            interp delete $i
            say missing [concat $first $syspath $systm]
            return
        }
        set before [provided $i]
        if {[catch {$i eval [list ::tavel_package require -exact $name $version]} msg]} {
            say note "$name $version could not be loaded to find what it needs: $msg"
        }
        if {[info exists tkfailed($i)]} {
            say display $tkfailed($i)
            unset tkfailed($i)
        }
        set pkgs [list [list $name $version]]
        dict for {p v} [provided $i] {
            if {[dict exists $before $p] || $p eq $name || $p in {Tcl Tk}} continue
            lappend pkgs [list $p $v]
        }
        foreach pv $pkgs {
            if {![info exists where([list $i {*}$pv])]} {
                if {[lindex $pv 0] eq $name} { say nowhere $pv }
                continue
            }
            lassign $where([list $i {*}$pv]) kind path root
            set own [expr {$path eq $ownlib || [string first $ownlib/ $path] == 0}]
            say found {*}$pv $kind $path $root $own
        }
        array unset where [list $i *]
        interp delete $i
    }

    proc main {first refs} {
        set syspath $::auto_path
        set systm [tcl::tm::path list]
        set ownlib [normal [info library]]
        set normal {}
        foreach dir [concat $syspath $systm] { lappend normal [normal $dir] }
        say system $normal
        foreach ref $refs {
            lookup $ref $first $syspath $systm $ownlib
        }
        say done
    }

    main [lindex $::argv 1] [lindex $::argv 2]
}
# A package that loaded Tk would otherwise keep the shell in its event loop.
exit 0
