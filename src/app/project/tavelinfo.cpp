// The tavelinfo element and `project::tavelinfo_save`, which regenerates it and
// then brings the loader files in step with the project file.
#include "app/project/tavelinfo.hpp"

#include "app/project/gentree.hpp"
#include "app/project/project.hpp"
#include "app/project/sync.hpp"
#include "app/registry/elements.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"
#include "support/template.hpp"

namespace {

// The pkgModules.tcl of this package has always used a shorter rule below its
// banner; its readers compare it byte for byte.
const char* const k_short_rule = "#-----------------------------------------------------------------------";

std::string PkgIndex(const NamedValues& v) {
    return mapsubst(banner("pkgIndex.tcl", "%project tavelinfo(n): pkgIndex file", BannerForm::Generated) + R"(
package ifneeded tavelinfo 1.0 [list source [file join $dir pkgModules.tcl]]
)",
                    v);
}

std::string PkgModules(const NamedValues& v) {
    return mapsubst(banner("pkgModules.tcl", "%project: tavelinfo(n) Package Loader", BannerForm::Generated,
                           k_short_rule) +
                        R"(
package provide tavelinfo 1.0

#-----------------------------------------------------------------------
# Get the library directory

namespace eval ::tavelinfo:: {
    variable library [file dirname [info script]]
}

source [file join $::tavelinfo::library tavelinfo.tcl]
)",
                    v);
}

std::string TavelinfoTcl(const NamedValues& v) {
    return mapsubst(banner("tavelinfo.tcl", "Project Metadata", BannerForm::Generated) + R"(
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
)",
                    v);
}

std::string Generate(const StringList&) {
    precond(project::loaded(), "The project metadata has not been read");
    StringList flat;
    for (const auto& [key, value] : project::metadata()) {
        flat.push_back(key);
        flat.push_back(value);
    }
    const NamedValues v{{"project", project::name()},
                        {"description", project::description()},
                        {"meta", tcl::element(tcl::merge(flat))}};
    gentree({{"lib/tavelinfo/pkgIndex.tcl", PkgIndex(v)},
             {"lib/tavelinfo/pkgModules.tcl", PkgModules(v)},
             {"lib/tavelinfo/tavelinfo.tcl", TavelinfoTcl(v)}});
    return {};
}

}  // namespace

void tavelinfo::define_element() { element::define_private("tavelinfo", Generate); }

void project::tavelinfo_save() {
    precond(loaded(), "The project metadata has not been read");
    WriteConfinement confined(root(), "the project tree");
    if (gotapp()) element::generate("tavelinfo");
    loaderfiles::update();
}
