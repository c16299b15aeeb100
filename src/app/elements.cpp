/*
 * Keeps two registries for the process, one of project elements and one of tree types, and runs an
 * entry's command when its name is asked for. Every function goes through R(), whose first call
 * also registers the system's own entries, so no separate start-up call is needed. Running an
 * unknown name is a fatal error for the user, while asking for the record of one is a failed
 * precondition. Argument counts are stored here but not checked.
 */
#include "app/elements.hpp"

#include <map>

#include "app/apptree.hpp"
#include "app/tavelinfo.hpp"
#include "support/error.hpp"

namespace {

struct Registries {
    std::map<std::string, element::Record> elements;
    std::map<std::string, tree::Record> trees;
    StringList tree_names;
};

Registries& R() {
    static Registries r;
    static bool filled = false;
    // Without the flag set early, the nested R() call would start the definitions again without
    // end. Nested calls get the same, partly filled registries.
    if (!filled) {
        // Set first: the definitions below come back through R().
        filled = true;
        tavelinfo::define_element();
        apptree::define();
    }
    return r;
}

// A negative count such as element::k_unbounded becomes "-", while 0 stays "0".
std::string Count(int n) { return n < 0 ? "-" : std::to_string(n); }

}  // namespace

namespace element {

void define_private(const std::string& name, Command command) {
    R().elements[name] = Record{name, false, {}, 0, 0, std::move(command)};
}

void define_public(const std::string& name, const std::string& usage, int min, int max, Command command) {
    R().elements[name] = Record{name, true, usage, min, max, std::move(command)};
}

std::string generate(const std::string& name, const StringList& args) {
    auto& elements = R().elements;
    auto it = elements.find(name);
    if (it == elements.end()) fatal("Unknown project element: \"" + name + "\"");
    return it->second.command(args);
}

Record get(const std::string& name) {
    auto& elements = R().elements;
    auto it = elements.find(name);
    precond(it != elements.end(), "Unknown project element: \"" + name + "\"");
    return it->second;
}

}  // namespace element

namespace tree {

void define(const std::string& name, const std::string& usage, int min, int max, Command command,
            const std::string& help) {
    precond(min >= 1, "At least one argument is required");
    // Leading blanks are trimmed first, since splitting at each blank would otherwise make
    // words[0] an empty string.
    StringList words = split(trim(usage), ' ');
    precond(!words.empty() && words[0] == "project", "The first tree argument must be \"project\"");
    Registries& r = R();
    // A repeated name keeps its first position and is listed once, though its record is replaced
    // below.
    if (!r.trees.count(name)) r.tree_names.push_back(name);
    r.trees[name] = Record{name, usage, min, max, std::move(command), outdent(help)};
}

StringList names() { return R().tree_names; }

Record get(const std::string& name) {
    auto& trees = R().trees;
    auto it = trees.find(name);
    precond(it != trees.end(), "Unknown project tree: \"" + name + "\"");
    return it->second;
}

std::string get(const std::string& name, const std::string& parm) {
    Record rec = get(name);
    if (parm == "name") return rec.name;
    if (parm == "usage") return rec.usage;
    if (parm == "min") return Count(rec.min);
    if (parm == "max") return Count(rec.max);
    if (parm == "help") return rec.help;
    precond(false, "Unknown tree field: \"" + parm + "\"");
    return {};
}

void create(const std::string& name, const StringList& args) {
    auto& trees = R().trees;
    auto it = trees.find(name);
    if (it == trees.end()) fatal("Unknown project tree: \"" + name + "\"");
    it->second.command(args);
}

}  // namespace tree
