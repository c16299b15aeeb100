// The records of what a project file declares: the metadata, its
// applications, required packages and distributions.  The project-file
// language fills them; the project model answers questions from them.
#pragma once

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
    bool stated = true;  // false for Tcl's default, which no statement made
};

// A distribution: a name (it may hold "%platform") and its patterns, kept as
// the project file wrote them.
struct Dist {
    std::string name;
    std::string patterns;  // a Tcl list
};
// A distribution's name with every "%platform" replaced by `plat` (the
// current platform when empty).
std::string dist_expand(const std::string& name, const std::string& plat = {});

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

}  // namespace project
