// The tavelinfo element and `project::tavelinfo_save`, which regenerates it and
// then brings the loader files in step with the project file.
#include "app/project/tavelinfo.hpp"

#include "app/project/gentree.hpp"
#include "app/project/project.hpp"
#include "app/project/sync.hpp"
#include "app/registry/elements.hpp"
#include "embedded/app.hpp"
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

// The package's commands are tavelinfo.tcl, below the banner.
std::string TavelinfoTcl(const NamedValues& v) {
    std::string banner_lines = banner("tavelinfo.tcl", "Project Metadata", BannerForm::Generated);
    return mapsubst(banner_lines + std::string(embedded::k_tavelinfo), v);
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
