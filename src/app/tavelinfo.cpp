// The tavelinfo element and `project::tavelinfo_save`, which regenerates it and
// rewrites the tagged blocks of the application loaders and package files.
#include "app/tavelinfo.hpp"

#include <optional>

#include "app/elements.hpp"
#include "app/gentree.hpp"
#include "app/project.hpp"
#include "app/sync.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"
#include "support/template.hpp"

namespace {

// The pkgModules.tcl of this package has always used a shorter rule below its
// banner; its readers compare it byte for byte.
const char* const k_short_rule = "#-----------------------------------------------------------------------";

// The version 1.0 has to match the one that PkgModules provides, since Tcl raises an error when a
// package provides another version than its index promised. $dir stays in the text for Tcl, which
// sets it while reading package indexes.
std::string PkgIndex(const NamedValues& v) {
    return mapsubst(banner("pkgIndex.tcl", "%project tavelinfo(n): pkgIndex file", BannerForm::Generated) + R"(
package ifneeded tavelinfo 1.0 [list source [file join $dir pkgModules.tcl]]
)",
                    v);
}

// The loader takes its own directory from [info script] and sources tavelinfo.tcl from there, so
// the generated files must stay together in one directory.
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

// %meta stands unquoted after `array set meta`, so the caller must supply it as one Tcl word. The
// commands read the keys project, description, version, homepage and gui-$app from that array;
// isgui tests for its key first, but the others fail when called if the metadata lacks theirs.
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

// Flattens the metadata into alternating keys and values, the form that `array set` takes, and
// fills the templates from one set of values. The argument list is ignored, since the element
// takes none.
std::string Generate(const StringList&) {
    precond(project::loaded(), "The project metadata has not been read");
    StringList flat;
    for (const auto& [key, value] : project::metadata()) {
        flat.push_back(key);
        flat.push_back(value);
    }
    // merge quotes each item and element then makes the whole list one word: project demo and
    // version 1.0 become {project demo version 1.0}, braces included.
    const NamedValues v{{"project", project::name()},
                        {"description", project::description()},
                        {"meta", tcl::element(tcl::merge(flat))}};
    gentree({{"lib/tavelinfo/pkgIndex.tcl", PkgIndex(v)},
             {"lib/tavelinfo/pkgModules.tcl", PkgModules(v)},
             {"lib/tavelinfo/tavelinfo.tcl", TavelinfoTcl(v)}});
    return {};
}

// Writes `text` when it differs from what was read, so that a file is not
// rewritten for its line ends alone.
void Save(const std::string& path, const std::string& old_text, const std::string& text) {
    if (text != old_text) writefile(path, text);
}

// Refreshes the versions in the loader's tcl and tk blocks. An application with no loader file is
// skipped, and a loader that lacks one of the blocks keeps its text there.
void UpdateLoader(const std::string& app) {
    std::string path = project::app_loader(app);
    if (!is_regular_file(path)) return;
    std::string ver = project::require_version("Tcl");
    std::string old_text = readfile(path);
    std::string text = tagreplace("tcl", old_text, "package require Tcl " + ver);
    // Works on the result of the first replacement, so that both edits reach the file in one
    // write. Tk gets the version required for Tcl.
    text = tagreplace("tk", text, "package require Tk " + ver);
    Save(path, old_text, text);
}

// Brings the ifneeded line to the project's version. UpdateModules puts the same version in the
// provide line, and Tcl accepts the package only when the two agree.
void UpdateIndex(const std::string& dir, const std::string& package) {
    std::string path = file_join(dir, "pkgIndex.tcl");
    if (!is_regular_file(path)) return;
    std::string old_text = readfile(path);
    Save(path, old_text,
         tagreplace("ifneeded", old_text,
                    "package ifneeded " + package + " " + project::version() +
                        " [list source [file join $dir pkgModules.tcl]]"));
}

// The third word of a require line; nothing when the line is no proper Tcl
// list, which is left for Tcl itself to complain about.
std::optional<std::string> RequiredName(const std::string& line) {
    try {
        StringList words = tcl::split(line);
        // A proper list of fewer than three words gives "", not nothing: RequireBlock keeps an
        // unparsable line silently but warns about an empty name.
        return words.size() > 2 ? words[2] : std::string();
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Returns the block with its versions refreshed. Declared requirements are tried before the
// project's own lib directories: a foo required at 1.2 becomes `package require foo 1.2`, while an
// undeclared bar with a directory lib/bar takes the project's version. A require line for another
// package stays as written, with a warning.
StringList RequireBlock(const std::string& path, const StringList& block) {
    const StringList required = project::require_names(true);
    StringList lines;
    for (const auto& line : block) {
        // The pattern is tried on a tightened copy, but a line that does not match, such as a
        // comment, goes back in as it was read.
        if (!tcl::string_match("package require *", tighten(line))) {
            lines.push_back(line);
            continue;
        }
        std::optional<std::string> word = RequiredName(line);
        if (!word) {
            lines.push_back(line);
            continue;
        }
        const std::string& name = *word;
        if (!name.empty() && contains(required, name)) {
            lines.push_back("package require " + name + " " + project::require_version(name));
        } else if (!name.empty() && is_directory(project::root({"lib", name}))) {
            lines.push_back("package require " + name + " " + project::version());
        } else {
            lines.push_back(line);
            print("Warning: " + path + " ");
            print("requires package \"" + name + "\", but \"" + name + "\" is");
            print("not required in project.tavel.");
            print("");
        }
    }
    return lines;
}

void UpdateModules(const std::string& dir, const std::string& package) {
    std::string path = file_join(dir, "pkgModules.tcl");
    if (!is_regular_file(path)) return;
    std::string old_text = readfile(path);
    std::string text =
        tagreplace("provide", old_text, "package provide " + package + " " + project::version());
    // Splits `text` and not old_text, which would lose the provide line just replaced. Without a
    // complete require block the text stays as it is.
    if (auto parts = tagsplit("require", text)) {
        // Rebuilt from the parts: an empty block must stay empty, not gain a blank line.
        StringList lines = parts->before;
        for (auto& line : RequireBlock(path, parts->block)) lines.push_back(std::move(line));
        lines.insert(lines.end(), parts->after.begin(), parts->after.end());
        text = join(lines, "\n");
    }
    Save(path, old_text, text);
}

}  // namespace

// The name has to match the one that project::tavelinfo_save passes to element::generate.
void tavelinfo::define_element() { element::define_private("tavelinfo", Generate); }

// Regenerates the package before listing lib, so that a newly made lib/tavelinfo is among the
// directories visited. Without applications that step is skipped, but the lib directories are
// still updated. Each directory's own name serves as the package name: lib/foo is updated as
// package foo.
void project::tavelinfo_save() {
    precond(loaded(), "The project metadata has not been read");
    if (gotapp()) element::generate("tavelinfo");
    for (const auto& app : app_names()) UpdateLoader(app);
    for (const auto& dir : globdirs({"lib", "*"})) {
        std::string package = file_tail(dir);
        UpdateIndex(dir, package);
        UpdateModules(dir, package);
    }
}
