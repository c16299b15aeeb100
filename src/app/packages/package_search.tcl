namespace eval ::tavel_search {
    variable mark [lindex $::argv 0]
    variable where
    variable tkfailed
    variable avoid {}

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
        variable avoid
        set path [normal $path]
        # A copy that tavel has ruled out for this shell (its shared library
        # does not load here, or its own Tcl requirement refuses this Tcl)
        # declares nothing, so that the next copy on the path counts.
        if {$path in $avoid} { return 0 }
        set where([list $i {*}$key]) [list $kind $path [normal $root]]
        return 1
    }

    # The Tcl requirement that each package states as it loads (its own
    # "package require Tcl ..."), kept for the package whose script asked.
    variable loading
    variable tclreq
    proc loading {i op {name ""}} {
        variable loading
        if {$op eq "push"} {
            lappend loading($i) $name
        } else {
            set loading($i) [lrange $loading($i) 0 end-1]
        }
        return
    }
    proc tclreq {i reqs} {
        variable loading
        variable tclreq
        if {![info exists loading($i)] || ![llength $loading($i)]} return
        set key [list $i [lindex $loading($i) end]]
        if {![info exists tclreq($key)]} { set tclreq($key) $reqs }
        return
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
        interp alias $i ::tavel_loading {} ::tavel_search::loading $i
        interp alias $i ::tavel_tclreq {} ::tavel_search::tclreq $i
        $i eval {
            rename ::package ::tavel_package
            proc ::package {args} {
                if {[lindex $args 0] eq "ifneeded" && [llength $args] == 4} {
                    set key [lrange $args 1 2]
                    set counts 1
                    if {[uplevel 1 {info exists file}] && [string match *.tm [uplevel 1 {set file}]]
                            && [uplevel 1 {info exists path}]} {
                        set counts [::tavel_where $key module [uplevel 1 {set file}] [uplevel 1 {set path}]]
                    } elseif {[uplevel 1 {info exists dir}]} {
                        set counts [::tavel_where $key dir [uplevel 1 {set dir}] {}]
                    }
                    if {!$counts} return
                }
                set name ""
                if {[lindex $args 0] eq "require"} {
                    set name [lindex $args 1]
                    set reqs [lrange $args 2 end]
                    if {$name eq "-exact"} {
                        set name [lindex $args 2]
                        set reqs [list [lindex $args 3]-[lindex $args 3]]
                    }
                    if {$name eq "Tcl"} {
                        ::tavel_tclreq $reqs
                        set name ""
                    }
                }
                if {$name ne ""} { ::tavel_loading push $name }
                set code [catch {uplevel 1 [list ::tavel_package {*}$args]} result options]
                if {$name ne ""} { ::tavel_loading pop }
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
        variable tclreq
        variable loading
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
        if {[catch {$i eval [list ::package require -exact $name $version]} msg]} {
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
            set key [list $i [lindex $pv 0]]
            set req [expr {[info exists tclreq($key)] ? $tclreq($key) : ""}]
            say found {*}$pv $kind $path $root $own $req
        }
        array unset where [list $i *]
        array unset tclreq [list $i *]
        unset -nocomplain loading($i)
        interp delete $i
    }

    proc main {first refs ruledout} {
        variable avoid
        foreach dir $ruledout { lappend avoid [normal $dir] }
        set syspath $::auto_path
        set systm [tcl::tm::path list]
        set ownlib [normal [info library]]
        set normal {}
        foreach dir [concat $syspath $systm] { lappend normal [normal $dir] }
        say system $normal
        say tcl [info patchlevel]
        foreach ref $refs {
            lookup $ref $first $syspath $systm $ownlib
        }
        say done
    }

    main [lindex $::argv 1] [lindex $::argv 2] [lindex $::argv 3]
}
# A package that loaded Tk would otherwise keep the shell in its event loop.
exit 0
