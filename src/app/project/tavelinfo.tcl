
#-------------------------------------------------------------------------
# Exported Commands

namespace eval ::tavelinfo {
    variable meta
    array set meta %meta

    namespace export \\
        project      \\
        description  \\
        version      \\
        homepage     \\
        isgui

    namespace ensemble create
}

#-------------------------------------------------------------------------
# Commands

# project
#
# Returns the project name.

proc ::tavelinfo::project {} {
    variable meta
    return $meta(project)
}

# description
#
# Returns the project description.

proc ::tavelinfo::description {} {
    variable meta
    return $meta(description)
}

# version
#
# Returns the project version.

proc ::tavelinfo::version {} {
    variable meta
    return $meta(version)
}

# homepage
#
# Returns the project's home page URL.

proc ::tavelinfo::homepage {} {
    variable meta
    return $meta(homepage)
}

# isgui app
#
# app   - An application name
#
# Returns 1 if the application is a Tk GUI, and 0 otherwise.

proc ::tavelinfo::isgui {app} {
    variable meta
    if {[info exists meta(gui-$app)]} {
        return $meta(gui-$app)
    }
    return 0
}
