# Copies a package directory or a module file out of a file system that only
# the Tcl shell can read (a zipfs that holds its library) to a new place on
# the disk: folders and files, by content, without the names that begin
# with a dot.
namespace eval ::tavel_copy {
    variable mark [lindex $::argv 0]

    proc say {args} {
        variable mark
        puts [list $mark {*}$args]
        flush stdout
    }

    proc copy {from to} {
        if {[file isdirectory $from]} {
            file mkdir $to
            foreach name [lsort [glob -nocomplain -tails -directory $from *]] {
                copy [file join $from $name] [file join $to $name]
            }
        } elseif {[file isfile $from]} {
            set in [open $from rb]
            set out [open $to {WRONLY CREAT EXCL BINARY}]
            fcopy $in $out
            close $in
            close $out
        }
    }

    if {[catch {copy [lindex $::argv 1] [lindex $::argv 2]} msg]} {
        say failed $msg
    } else {
        say done
    }
}
exit 0
