
namespace eval ::tavel_check {
    variable mark [lindex $argv 0]
    foreach item [lindex $argv 1] {
        lassign $item dir name version
        set i [interp create]
        set ok 0
        if {![catch {
            $i eval [list set dir $dir]
            $i eval [list source [file join $dir pkgIndex.tcl]]
        }]} {
            foreach v [$i eval [list package versions $name]] {
                if {[package vcompare $v $version] == 0} { set ok 1 }
            }
        }
        interp delete $i
        puts [list $mark $ok]
    }
    puts [list $mark done]
}
exit 0
