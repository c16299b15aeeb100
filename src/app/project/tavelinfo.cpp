// The tavelinfo element and `project::tavelinfo_save`, which regenerates it and
// then brings the loader files in step with the project file.
#include "app/project/tavelinfo.hpp"

#include <time.h>

#include <optional>

#include "app/project/gentree.hpp"
#include "app/project/project.hpp"
#include "app/project/sync.hpp"
#include "app/registry/elements.hpp"
#include "app/settings/appdata.hpp"
#include "embedded/app.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/stampcache.hpp"
#include "support/tcl.hpp"
#include "support/template.hpp"

namespace {

// The pkgModules.tcl of this package has always used a shorter rule below its
// banner; its readers compare it byte for byte.
const char* const k_short_rule = "#-----------------------------------------------------------------------";

std::string PkgIndex(const NamedValues& v) {
    return mapsubst(banner("pkgIndex.tcl", "%project tavelinfo(n): pkgIndex file", BannerForm::Generated) + R"(
package ifneeded tavelinfo 1.0 [list source -encoding utf-8 [file join $dir pkgModules.tcl]]
)",
                    v);
}

std::string PkgModules(const NamedValues& v) {
    return mapsubst(
        banner("pkgModules.tcl", "%project: tavelinfo(n) Package Loader", BannerForm::Generated, k_short_rule) +
            R"(
package provide tavelinfo 1.0

#-----------------------------------------------------------------------
# Get the library directory

namespace eval ::tavelinfo:: {
    variable library [file dirname [info script]]
}

source -encoding utf-8 [file join $::tavelinfo::library tavelinfo.tcl]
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

// The generated files are made again only when something they are made from
// has changed, which is checked, never assumed.  The project cache in the
// data directory keeps, under "generated <root>", the stamp of what decides
// which files there are and what goes into them (tavel itself, the project
// file with the metadata, the library directory with its packages) and, as
// the value, the stamp of every file that the last full run read or wrote,
// then the warning lines it printed.  A run with the same stamp finds each of
// those files unchanged with one look at it and prints the warnings again.

// A record larger than this is not kept: it would push the projects out.
constexpr size_t k_max_record = 16 * 1024;

std::string CacheFile() { return appdata::path({"temp", "projects.cache"}); }
std::string CacheKey() { return "generated " + project::root(); }

// What decides the files and their text; nullopt while any of it is unsettled.
std::optional<std::string> InputsStamp(const struct timespec& now) {
    std::optional<std::string> self = stampcache::self_stamp();
    std::optional<std::string> file = stampcache::entry_stamp(project::root({project::k_project_file}), now);
    std::optional<std::string> lib = stampcache::entry_stamp(project::root({"lib"}), now);
    if (!self || !file || !lib) return std::nullopt;
    return *self + " " + *file + " " + *lib;
}

// Every file that bringing the tree in step reads or writes, with its stamp;
// nullopt when one is unsettled or has a name that a record cannot hold.
std::optional<std::string> FilesStamp(const struct timespec& now) {
    StringList files;
    if (project::gotapp())
        for (const char* name : {"pkgIndex.tcl", "pkgModules.tcl", "tavelinfo.tcl"})
            files.push_back(project::root({"lib", "tavelinfo", name}));
    for (const auto& app : project::app_names()) files.push_back(project::app_loader(app));
    for (const auto& dir : project::globdirs({"lib", "*"})) {
        files.push_back(file_join(dir, "pkgIndex.tcl"));
        files.push_back(file_join(dir, "pkgModules.tcl"));
    }
    std::string record;
    for (const auto& file : files) {
        std::optional<std::string> stamp = stampcache::entry_stamp(file, now);
        if (!stamp || file.find('\n') != std::string::npos) return std::nullopt;
        record += "F" + *stamp + "\t" + file + "\n";
    }
    return record;
}

// The warning lines of a kept record whose files are all as it says; nullopt
// when one is not, or the record is no record.
std::optional<StringList> Unchanged(const std::string& record, const struct timespec& now) {
    StringList warnings;
    for (const auto& line : split(record, '\n')) {
        if (line.empty()) continue;  // after the last line
        if (starts_with(line, "W")) {
            warnings.push_back(line.substr(1));
            continue;
        }
        size_t tab = line.find('\t');
        if (!starts_with(line, "F") || tab == std::string::npos) return std::nullopt;
        if (stampcache::entry_stamp(line.substr(tab + 1), now) != line.substr(1, tab - 1)) return std::nullopt;
    }
    return warnings;
}

}  // namespace

void tavelinfo::define_element() { element::define_private("tavelinfo", Generate); }

void project::tavelinfo_save() {
    precond(loaded(), "The project metadata has not been read");
    const struct timespec before = stampcache::now();
    std::optional<std::string> inputs = InputsStamp(before);
    if (inputs) {
        if (std::optional<std::string> kept = stampcache::recall(CacheFile(), CacheKey(), *inputs)) {
            if (std::optional<StringList> warnings = Unchanged(*kept, before)) {
                for (const auto& line : *warnings) print(line);
                return;
            }
        }
    }
    std::optional<std::string> files = inputs ? FilesStamp(before) : std::nullopt;

    StringList warnings;
    {
        WriteConfinement confined(root(), "the project tree");
        if (gotapp()) element::generate("tavelinfo");
        loaderfiles::update(&warnings);
    }

    // Kept only when nothing changed while the run looked: not its inputs,
    // and not one of the files, whether this run wrote it or another process.
    if (!files) return;
    const struct timespec after = stampcache::now();
    if (InputsStamp(after) != inputs || FilesStamp(after) != files) return;
    std::string record = *files;
    for (const auto& line : warnings) {
        if (line.find('\n') != std::string::npos) return;
        record += "W" + line + "\n";
    }
    if (record.size() <= k_max_record) stampcache::remember(CacheFile(), CacheKey(), *inputs, record);
}
