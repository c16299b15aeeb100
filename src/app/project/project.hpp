// The project model: the project root, the metadata read from project.tavel,
// and every question other modules ask about the project.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/text.hpp"

namespace project {

inline constexpr const char* k_project_file = "project.tavel";

// An application that the project builds.
struct App {
    std::string name;
    std::string exetype = "kit";  // "kit" or "exe"
    bool gui = false;
};

// A package that the project requires.
struct Require {
    std::string name;
    std::string version;  // a normalised requirement (8.6, 8.6-, 8.5-8.6)
    bool local = false;
};

// A distribution: a name (it may hold "%platform") and its patterns, kept as
// the project file wrote them.
struct Dist {
    std::string name;
    std::string patterns;  // a Tcl list
};

// What a project file declares.  Names are kept in declaration order without
// duplicates; a name declared again keeps its place and takes the new values.
class Metadata {
public:
    Metadata();

    std::string project;
    std::string version;
    std::string description;
    std::string homepage;

    const std::vector<App>& apps() const { return apps_; }
    const StringList& provides() const { return provides_; }
    // Tcl first, whatever the file says.
    const std::vector<Require>& requirements() const { return requirements_; }
    const std::vector<Dist>& dists() const { return dists_; }

    const App* app(const std::string& name) const;
    const Require* require(const std::string& name) const;
    const Dist* dist(const std::string& name) const;

    void add_app(App app);
    void add_provide(const std::string& name);
    void add_require(Require req);
    // False, and nothing recorded, when a distribution of that name exists.
    bool add_dist(Dist dist);

    // The flat key/value form (project, version, ..., exetype-$app, gui-$app,
    // version-$req, local-$req, distpat-$dist) that generated files carry:
    // fixed keys first, then each name's keys in the order it was first
    // declared, so that one project file always gives one text.
    std::vector<std::pair<std::string, std::string>> flat() const;

private:
    enum class Kind { App, Require, Dist };

    std::vector<App> apps_;
    StringList provides_;
    std::vector<Require> requirements_;
    std::vector<Dist> dists_;
    std::unordered_map<std::string, size_t> app_index_, provide_index_, require_index_, dist_index_;
    std::vector<std::pair<Kind, size_t>> declared_;
};

// Location.
// Searches upward from the current directory for project.tavel; later calls
// return the first answer.
bool findroot();
// True once findroot or newroot found or made a root.
bool intree();
// Records `rootdir` as the root of a new project, creates it and makes it the
// current directory.  Only outside a tree.
void newroot(const std::string& rootdir);
// The root joined with the components, normalised.
std::string root(const StringList& parts = {});
// The components joined to the root and expanded as a glob pattern; normalised
// matches in directory order.
StringList glob(const StringList& parts);
StringList globfiles(const StringList& parts);
StringList globdirs(const StringList& parts);
// <root>/.tavel (created when missing) joined with the components, normalised.
std::string taveldir(const StringList& parts = {});
// The library path: one directory, <root>/lib.
StringList libpath();

// Metadata (filled once by loadinfo).
const Metadata& meta();
// The flat key/value form of the metadata (Metadata::flat).
std::vector<std::pair<std::string, std::string>> metadata();
std::string name();
std::string version();
std::string description();
std::string homepage();
// "$project $version: $description".
std::string header();
bool gotinfo();
bool gotapp();

StringList app_names();
std::string app_loader(const std::string& app);
std::string app_exetype(const std::string& app);
bool app_gui(const std::string& app);
std::string app_exename(const std::string& app, const std::string& plat = {});

StringList provide_names();
std::string provide_zipfile(const std::string& lib);

// Without `all`, Tcl and Tk are left out.
StringList require_names(bool all = false);
std::string require_version(const std::string& pkg);
bool require_local(const std::string& pkg);

StringList dist_names();
// The stored pattern list, as a Tcl list.
std::string dist_patterns(const std::string& name);
std::string dist_expand(const std::string& name, const std::string& plat = {});

// True once loadinfo has read the project file.
bool loaded();
// Reads project.tavel into the metadata.  A project file that is not a
// regular file, or that declares no project, is a FATAL error; so are the
// errors of the project-file language (see parse).
void loadinfo();
// Reads project.tavel again after this run has changed it (tavel add), with
// the same checks as loadinfo.
void reload();
// Regenerates lib/tavelinfo (when there is an application) and brings the
// package loader files in step with the metadata.
void tavelinfo_save();

}  // namespace project
