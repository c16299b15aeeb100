
#!/bin/sh
# -*-tcl-*-
# the next line restarts using the project's tclsh, else tclsh\\
exec "$(command -v %tclsh || echo tclsh)" "$0" "$@"

#-------------------------------------------------------------------------
# NAME: %appname.tcl
#
# PROJECT:
#  %project: %description
#
# DESCRIPTION:
#  Loader script for the %appname(1) tool.
#
#-------------------------------------------------------------------------

#-------------------------------------------------------------------------
# Prepare to load application

set bindir [file dirname [info script]]
set libdir [file normalize [file join $bindir .. lib]]

set auto_path [linsert $auto_path 0 $libdir]

# -tavel-tcl-begin
package require Tcl %tclversion
# -tavel-tcl-end

# tavelinfo(n) is a generated package containing this project's 
# metadata.
package require tavelinfo

# If it's a gui, load Tk.
if {[tavelinfo isgui %appname]} {
# -tavel-tk-begin
    package require Tk %tclversion
# -tavel-tk-end
}

# %pkgname(n) is the package containing the bulk of the 
# %appname code.  In particular, this package defines the
# "main" procedure.
package require %pkgname
namespace import %pkgname::*

#-------------------------------------------------------------------------
# Invoke the application

if {!$tcl_interactive} {
    if {[catch {
        main $argv
    } result eopts]} {
        if {[dict get $eopts -errorcode] eq "FATAL"} {
            # The application has flagged a FATAL error; display it 
            # and halt.
            puts $result
            exit 1
        } else {
            puts "Unexpected error: $result"
            puts "Error Code: ([dict get $eopts -errorcode])\n"
            puts [dict get $eopts -errorinfo]
            exit 1
        }
    }
}
