#!/usr/bin/env tclsh
# A Tcl application wrapped by tavel.  On Tcl 9 this script mounts the ZIP
# archive that follows the end of the script with Tcl's own zipfs, where it
# lies, and runs the application from there; on Tcl 8.6 it unpacks the
# archive into a per-user cache, once, and runs the application from there.
namespace eval ::tavel_kit {
    variable app %app
    # No file of an application comes near these sizes: an archive that
    # claims more is taken as damaged rather than filling the disk.
    variable max_entry [expr {1 << 30}]
    variable max_total [expr {1 << 32}]

    proc damaged {why} { return -code error -errorcode {TAVEL KIT DAMAGED} $why }

    # The directory that holds the unpacked kits of this user.
    proc cachedir {} {
        global env
        if {[info exists env(XDG_CACHE_HOME)] && [file pathtype $env(XDG_CACHE_HOME)] eq "absolute"} {
            set dir [file join $env(XDG_CACHE_HOME) tavel kits]
        } elseif {[info exists env(HOME)] && [file pathtype $env(HOME)] eq "absolute"} {
            set dir [file join $env(HOME) .cache tavel kits]
        } else {
            set dir [file join [private] kits]
        }
        file mkdir $dir
        # Private to the user; a link that the user put there is followed but
        # never has its target's mode changed.
        if {[file type $dir] eq "directory" && [file owned $dir]} { chmod $dir 0o700 }
        return $dir
    }

    # Without a home: a directory of this user's own in the temporary
    # directory, which anyone may write to.
    proc private {} {
        global env tcl_platform
        set tmp /tmp
        foreach var {TMPDIR TEMP TMP} {
            if {[info exists env($var)] && [file pathtype $env($var)] eq "absolute"
                    && [file isdirectory $env($var)]} {
                set tmp $env($var)
                break
            }
        }
        set dir [file join $tmp tavel-$tcl_platform(user)]
        catch {file mkdir $dir}
        if {[catch {file type $dir} type] || $type ne "directory" || ![file owned $dir]} {
            error "$dir is not a directory of this user's"
        }
        chmod $dir 0o700
        return $dir
    }

    proc chmod {path mode} {
        if {$::tcl_platform(platform) eq "unix"} { file attributes $path -permissions $mode }
    }

    # True while the process `pid` runs; when that cannot be told, it counts
    # as running.
    proc alive {pid} {
        if {$pid == [pid]} { return 1 }
        if {[file isdirectory /proc/self]} {
            # Linux: a process that has ended but is not yet reaped is a
            # zombie ("Z") or dead ("X").
            if {[catch {open /proc/$pid/stat} f]} { return 0 }
            set stat [read $f]
            close $f
            return [expr {[string index [string trimleft [string range $stat [string last ")" $stat]+1 end]] 0] ni {Z X}}]
        }
        if {$::tcl_platform(platform) eq "unix"} { return [expr {![catch {exec kill -0 $pid 2>@1}]}] }
        return 1
    }

    # True when a running kit uses the entry; the marks of kits that have
    # ended without removing theirs are removed.
    proc inuse {entry} {
        set used 0
        foreach mark [glob -nocomplain -directory [file join $entry runs] *] {
            if {[alive [file tail $mark]]} {
                set used 1
            } else {
                catch {file delete $mark}
            }
        }
        return $used
    }

    # Removes the entries of other builds of this application that no
    # running kit uses.  An entry is moved out of reach before it is removed;
    # a kit that started in that instant gets it back.
    proc evict {cache entry} {
        variable app
        foreach stale [glob -nocomplain -directory $cache .gone-*] {
            if {![alive [lindex [split [file tail $stale] -] 1]]} { catch {file delete -force $stale} }
        }
        set n 0
        foreach other [glob -nocomplain -types d -directory $cache -- $app-*] {
            if {$other eq $entry || [inuse $other]} continue
            if {![regexp {^-[0-9a-f]{8}-[0-9a-f]+$} [string range [file tail $other] [string length $app] end]]} continue
            set gone [file join $cache .gone-[pid]-[incr n]]
            if {[catch {file rename $other $gone}]} continue
            if {![inuse $gone] || [catch {file rename $gone $other}]} { catch {file delete -force $gone} }
        }
    }

    # The entries of the archive at the end of `data`, each as a list of the
    # offset of its local header, the end of its bytes, its name, the offset
    # of its bytes, its method, compressed size, size, checksum and
    # attributes; an error TAVEL KIT DAMAGED says what is wrong with it.
    proc entries {data} {
        variable max_entry
        variable max_total
        set size [string length $data]
        # The end of central directory record, normally the last 22 bytes.
        set eocd -1
        if {$size >= 22 && [binary scan $data @[expr {$size - 22}]iu sig] && $sig == 0x06054b50} {
            set eocd [expr {$size - 22}]
        } else {
            set from [expr {max(0, $size - 65557)}]
            binary scan $data @${from}a* tail
            set at [string last "PK\x05\x06" $tail]
            if {$at >= 0} { set eocd [expr {$from + $at}] }
        }
        if {$eocd < 0} { damaged "no ZIP archive follows the script" }
        binary scan $data @${eocd}x4susususuiuiu disk cddisk ondisk count cdsize cdoff
        set cdend $eocd
        # ZIP64: a locator just before the end record points at a record
        # with the full count, size and offset.
        if {$eocd >= 20 && [binary scan $data @[expr {$eocd - 20}]iuiuwuiu sig zdisk zoff disks] == 4
                && $sig == 0x07064b50} {
            set zat [expr {$eocd - 76}]
            if {$zoff + 56 <= $eocd && [binary scan $data @${zoff}iu sig] && $sig == 0x06064b50} {
                set zat $zoff
            }
            if {$zat < 0 || [binary scan $data @${zat}iuwux4iuiuwuwuwuwu sig zsize zdisk cddisk ondisk count cdsize cdoff] != 8
                    || $sig != 0x06064b50} {
                damaged "its ZIP64 end record is missing"
            }
            set disk $zdisk
            set cdend $zat
        }
        if {$disk != 0 || $cddisk != 0 || $ondisk != $count} { damaged "its archive spans several disks" }
        # Offsets normally count from the start of the file; where they count
        # from the start of the archive, the difference is added to each.
        set at [expr {$cdend - $cdsize}]
        set shift [expr {$at - $cdoff}]
        if {$at < 0 || $shift < 0} { damaged "its central directory lies outside the file" }
        set total 0
        set entries {}
        for {set i 0} {$i < $count} {incr i} {
            if {$at + 46 > $cdend || [binary scan $data @${at}iux4susux4iuiuiusususux2x2iuiu \
                    sig flags method crc csize usize nlen xlen clen attrs local] != 11 || $sig != 0x02014b50} {
                damaged "its central directory breaks off at entry [expr {$i + 1}] of $count"
            }
            if {$at + 46 + $nlen + $xlen + $clen > $cdend} {
                damaged "its central directory breaks off at entry [expr {$i + 1}] of $count"
            }
            binary scan $data @[expr {$at + 46}]a${nlen}a${xlen} raw extra
            incr at [expr {46 + $nlen + $xlen + $clen}]
            set name [encoding convertfrom utf-8 $raw]
            # ZIP64 extra field: the values that do not fit 32 bits, in order.
            if {$usize == 0xffffffff || $csize == 0xffffffff || $local == 0xffffffff} {
                set x 0
                while {[binary scan $extra @${x}susu id len] == 2} {
                    if {$id == 1} {
                        set field [expr {$x + 4}]
                        foreach var {usize csize local} {
                            if {[set $var] != 0xffffffff} continue
                            if {$field + 8 > $x + 4 + $len || ![binary scan $extra @${field}wu $var]} {
                                damaged "entry \"$name\" lacks its ZIP64 sizes"
                            }
                            incr field 8
                        }
                        break
                    }
                    incr x [expr {4 + $len}]
                }
                if {$usize == 0xffffffff || $csize == 0xffffffff || $local == 0xffffffff} {
                    damaged "entry \"$name\" lacks its ZIP64 sizes"
                }
            }
            set parts [file split $name]
            if {$name eq "" || [file pathtype $name] ne "relative" || "." in $parts || ".." in $parts} {
                damaged "it holds the name \"$name\", which leads out of its directory"
            }
            if {$flags & 1} { damaged "entry \"$name\" is encrypted" }
            if {$usize > $max_entry} { damaged "entry \"$name\" is too large ($usize bytes)" }
            if {[incr total $usize] > $max_total} { damaged "its entries are too large together ($total bytes)" }
            incr local $shift
            if {[binary scan $data @${local}iux22susu sig lnlen lxlen] != 3 || $sig != 0x04034b50} {
                damaged "entry \"$name\" has no local header"
            }
            set from [expr {$local + 30 + $lnlen + $lxlen}]
            if {$from + $csize > $cdend - $cdsize} { damaged "the data of entry \"$name\" runs into the central directory" }
            lappend entries [list $local [expr {$from + $csize}] $name $from $method $csize $usize $crc $attrs]
        }
        if {$at != $cdend} { damaged "its central directory does not hold the $count entries that its end record counts" }
        # No two entries share bytes: entries laid over each other would let
        # a small kit unpack to far more than it holds.
        set before {}
        foreach entry [lsort -integer -index 0 $entries] {
            if {$before ne "" && [lindex $before 1] > [lindex $entry 0]} {
                damaged "entries \"[lindex $before 2]\" and \"[lindex $entry 2]\" overlap"
            }
            set before $entry
        }
        return $entries
    }

    # Unpacks the archive at the end of `data` into the directory `dest`,
    # which must not exist; with `dest` "", checks every entry as unpacking
    # would and writes nothing.
    proc unpack {data dest} {
        array set made {}
        array set seen {}
        foreach entry [entries $data] {
            lassign $entry local end name from method csize usize crc attrs
            set target [file join $dest $name]
            if {[string index $name end] eq "/"} {
                if {$dest ne ""} { file mkdir $target }
                set made($target) 1
                continue
            }
            binary scan $data @${from}a${csize} bytes
            set out ""
            if {$dest eq ""} {
                if {[info exists seen($name)]} { damaged "it holds \"$name\" twice" }
                set seen($name) 1
            } else {
                set dir [file dirname $target]
                if {![info exists made($dir)]} {
                    file mkdir $dir
                    set made($dir) 1
                }
                set mode [expr {($attrs >> 16) & 0o777}]
                if {[catch {open $target {WRONLY CREAT EXCL} [expr {$mode ? $mode : 0o644}]} out]} {
                    if {[file exists $target]} { damaged "it holds \"$name\" twice" }
                    return -code error $out
                }
            }
            try {
                if {$out ne ""} { fconfigure $out -translation binary }
                if {$method == 0} {
                    if {$csize != $usize} { damaged "entry \"$name\" is stored with two sizes" }
                    set sum [zlib crc32 $bytes]
                    if {$out ne ""} { puts -nonewline $out $bytes }
                } elseif {$method == 8} {
                    # Inflated in pieces, never past the declared size.
                    set z [zlib stream inflate]
                    try {
                        set sum [zlib crc32 ""]
                        set got 0
                        $z put -finalize $bytes
                        while {![$z eof]} {
                            if {[catch {$z get [expr {min(1 << 20, $usize - $got + 1)}]} piece]} {
                                damaged "entry \"$name\" is not a valid deflate stream"
                            }
                            if {[string length $piece] == 0} {
                                if {[$z eof]} break
                                damaged "entry \"$name\" ends early"
                            }
                            incr got [string length $piece]
                            if {$got > $usize} { damaged "entry \"$name\" inflates to more than its $usize bytes" }
                            set sum [zlib crc32 $piece $sum]
                            if {$out ne ""} { puts -nonewline $out $piece }
                        }
                    } finally {
                        $z close
                    }
                    if {$got != $usize} { damaged "entry \"$name\" inflates to $got bytes, not $usize" }
                } else {
                    damaged "entry \"$name\" uses compression method $method, which a kit does not use"
                }
            } finally {
                if {$out ne ""} { close $out }
            }
            if {$sum != $crc} { damaged "entry \"$name\" fails its checksum" }
        }
        if {$dest eq "" ? ![info exists seen(main.tcl)] : ![file isfile [file join $dest main.tcl]]} {
            damaged "it holds no main.tcl"
        }
    }

    # Puts the tree of `data` at $entry/app unless it is there already.
    # Tcl's file rename moves a directory into an existing one, and $entry
    # always exists: the rename puts the new tree there as "app" or fails
    # when another run put one there first.  That one step decides which of
    # several first runs at once wins.
    proc install {data entry} {
        # What runs that were killed left here goes first.
        foreach stale [glob -nocomplain -directory $entry new-* old-*] {
            if {![alive [lindex [split [file tail $stale] -] 1]]} { catch {file delete -force $stale} }
        }
        set work [file join $entry new-[pid]]
        file delete -force $work
        try {
            unpack $data [file join $work app]
            for {set try 0} {$try < 3} {incr try} {
                if {![catch {file rename [file join $work app] $entry}]} return
                if {[file isfile [file join $entry app main.tcl]]} return
                # An incomplete tree (one left by hand, or an empty
                # directory) is moved aside and removed.
                set old [file join $entry old-[pid]]
                if {![catch {file rename [file join $entry app] $old}]} { file delete -force $old }
            }
            error "cannot put the unpacked kit into $entry"
        } finally {
            file delete -force $work
        }
    }

    # Finds or makes the unpacked tree of `kit` and returns its main.tcl.
    proc prepare {kit} {
        variable app
        set f [open $kit rb]
        set data [read $f]
        close $f
        set cache [cachedir]
        set entry [file join $cache $app-[format %08x-%x [zlib crc32 $data] [string length $data]]]
        set main [file join $entry app main.tcl]
        # While the kit runs, its mark in $entry/runs keeps the entry.
        for {set try 0} {$try < 3} {incr try} {
            set mark [file join $entry runs [pid]]
            file mkdir [file dirname $mark]
            close [open $mark w]
            if {[catch {
                if {![file isfile $main]} {
                    install $data $entry
                    evict $cache $entry
                }
            } msg opts]} {
                catch {file delete $mark}
                catch {file delete [file dirname $mark]}
                catch {file delete $entry}
                return -options $opts $msg
            }
            # An entry removed by another run meanwhile is made again.
            if {[file exists $mark]} {
                trace add execution exit enter [list ::tavel_kit::leave $mark]
                return $main
            }
        }
        error "cannot keep the unpacked kit in $entry"
    }

    proc leave {mark args} { catch {file delete $mark} }

    # Tcl 9: mounts the archive of `kit` with Tcl's own zipfs and returns its
    # main.tcl; nothing is unpacked and no cache is kept.  An archive that
    # the unpacker would refuse is refused here too.  "" where the Tcl has no
    # zipfs, or where zipfs does not take the archive (one it cannot read):
    # the kit is then unpacked, which says what is wrong.  A mount point that another file holds is passed over; one that
    # holds this kit already (the kit run again in the same process) is used.
    proc mount {kit} {
        variable app
        if {![package vsatisfies [package provide Tcl] 9-] || [namespace which ::tcl::zipfs::mount] eq ""} {
            return ""
        }
        set kit [file normalize $kit]
        # zipfs takes archives that the unpacker refuses (entries that share
        # bytes, a checksum that fails, data that inflates past its size):
        # the kit is checked as the unpacker checks it first.
        set f [open $kit rb]
        set data [read $f]
        close $f
        unpack $data ""
        unset data
        for {set n 0} {$n < 100} {incr n} {
            set point [zipfs root]tavel-kit/$app[expr {$n ? "-$n" : ""}]
            if {[catch {zipfs mount $point} holder]} { return "" }
            if {$holder eq ""} {
                if {[catch {zipfs mount $kit $point}]} { return "" }
            } elseif {$holder ne $kit} {
                continue
            }
            if {![file isfile $point/main.tcl]} {
                catch {zipfs unmount $point}
                return ""
            }
            return $point/main.tcl
        }
        return ""
    }
}
if {[catch {
    set ::tavel_kit::main [::tavel_kit::mount [info script]]
    if {$::tavel_kit::main eq ""} { set ::tavel_kit::main [::tavel_kit::prepare [info script]] }
    set ::tavel_kit::main
} ::tavel_kit::main ::tavel_kit::opts]} {
    if {[dict get $::tavel_kit::opts -errorcode] eq {TAVEL KIT DAMAGED}} {
        puts stderr "[info script]: the kit is damaged: $::tavel_kit::main"
    } else {
        puts stderr "[info script]: cannot unpack the kit: $::tavel_kit::main"
    }
    exit 1
}
uplevel #0 [list source $::tavel_kit::main]
