/*
 * Keeps the records that a project file declares and flattens them into ordered key/value pairs.
 * Each kind of record sits in a vector, which gives the order, beside a map from name to position
 * for lookups. Records are appended or overwritten in place, so stored positions stay valid. One
 * further list of kind and position holds the order across apps, requirements and dists, and
 * flat() walks it after the fixed keys.
 */
#include "app/project/metadata.hpp"

#include "support/platform.hpp"
#include "support/tcl.hpp"

namespace project {

namespace {

// Shown when the project file names no home page.
const char* const k_default_homepage = "http://home.page.url";

// The result points into the vector, so a later add that makes the vector grow leaves it dangling.
template <typename T>
const T* Find(const std::vector<T>& items, const std::unordered_map<std::string, size_t>& index,
              const std::string& name) {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &items[it->second];
}

std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

// Tcl takes position 0 here, and flat() relies on that. A project file that declares Tcl
// overwrites this slot, and with it `stated`, which is true by default.
Metadata::Metadata() : homepage(k_default_homepage) { add_require({.name = "Tcl", .version = "8.6", .stated = false}); }

const App* Metadata::app(const std::string& name) const { return Find(apps_, app_index_, name); }
const Require* Metadata::require(const std::string& name) const { return Find(requirements_, require_index_, name); }
const Dist* Metadata::dist(const std::string& name) const { return Find(dists_, dist_index_, name); }

void Metadata::add_app(App app) {
    // An existing name keeps its old position in `it`; a new one gets size(), the index that
    // push_back fills below.
    auto [it, added] = app_index_.try_emplace(app.name, apps_.size());
    if (!added) {
        apps_[it->second] = std::move(app);
        return;
    }
    declared_.emplace_back(Kind::App, apps_.size());
    apps_.push_back(std::move(app));
}

void Metadata::add_provide(const std::string& name) {
    if (provide_index_.try_emplace(name, provides_.size()).second) provides_.push_back(name);
}

void Metadata::add_require(Require req) {
    auto [it, added] = require_index_.try_emplace(req.name, requirements_.size());
    if (!added) {
        requirements_[it->second] = std::move(req);
        return;
    }
    // Tcl's keys stand among the fixed ones.
    if (!requirements_.empty()) declared_.emplace_back(Kind::Require, requirements_.size());
    requirements_.push_back(std::move(req));
}

bool Metadata::add_dist(Dist dist) {
    // Unlike apps and requirements, the first declaration wins.
    if (!dist_index_.try_emplace(dist.name, dists_.size()).second) return false;
    declared_.emplace_back(Kind::Dist, dists_.size());
    dists_.push_back(std::move(dist));
    return true;
}

std::vector<std::pair<std::string, std::string>> Metadata::flat() const {
    auto names = [](const auto& items) {
        StringList out;
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(item.name);
        return tcl::merge(out);
    };
    // Never empty: the constructor adds Tcl and nothing removes a requirement.
    const Require& tcl = requirements_.front();
    std::vector<std::pair<std::string, std::string>> out{
        {"project", project},
        {"version", version},
        {"description", description},
        {"homepage", homepage},
        {"apps", names(apps_)},
        {"provides", tcl::merge(provides_)},
        {"requires", names(requirements_)},
        {"version-Tcl", tcl.version},
        {"local-Tcl", Flag(tcl.local)},
        {"dists", names(dists_)},
    };
    out.reserve(out.size() + 2 * declared_.size());
    for (const auto& [kind, i] : declared_) {
        switch (kind) {
            case Kind::App:
                // An app "hello" with the default values gives exetype-hello = kit and gui-hello =
                // 0.
                out.emplace_back("exetype-" + apps_[i].name, apps_[i].exetype);
                out.emplace_back("gui-" + apps_[i].name, Flag(apps_[i].gui));
                break;
            case Kind::Require:
                out.emplace_back("version-" + requirements_[i].name, requirements_[i].version);
                out.emplace_back("local-" + requirements_[i].name, Flag(requirements_[i].local));
                break;
            case Kind::Dist: out.emplace_back("distpat-" + dists_[i].name, dists_[i].patterns); break;
        }
    }
    return out;
}

std::string dist_expand(const std::string& name, const std::string& plat) {
    return replace_all(name, "%platform", plat.empty() ? platform::identify() : plat);
}

}  // namespace project
