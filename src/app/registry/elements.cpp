/*
 * Keeps two name-keyed tables, one of element generators and one of tree types, and runs the
 * stored commands on request. Every access goes through one function, which first runs a pending
 * registration callback, so the tables fill themselves at the first lookup or registration.
 * Registrations store whole records; later calls either copy a record out or invoke its command in
 * place.
 */
#include "app/registry/elements.hpp"

#include <map>

#include "support/error.hpp"

namespace {

struct Registries {
    std::map<std::string, element::Record> elements;
    std::map<std::string, tree::Record> trees;
    StringList tree_names;
};

// One slot, not a list: a second callback set before the first use displaces the first.
void (*g_pending)() = nullptr;

// Never destroyed, as the tool registry is not.
Registries& R() {
    static Registries& r = *new Registries;
    // The slot is emptied before the call because the callback registers through functions that
    // come back here; left set, it would start itself again without end.
    if (auto define = g_pending) {
        g_pending = nullptr;
        define();
    }
    return r;
}

}  // namespace

namespace element {

void define_when_used(void (*define)()) { g_pending = define; }

void define_private(const std::string& name, Command command) {
    R().elements[name] = Record{.name = name, .is_public = false, .command = std::move(command)};
}

void define_public(const std::string& name, const std::string& usage, Arity arity, Command command, Addition addition) {
    R().elements[name] = Record{.name = name,
                                .is_public = true,
                                .usage = usage,
                                .arity = arity,
                                .command = std::move(command),
                                .addition = std::move(addition)};
}

StringList addable_names() {
    StringList names;
    // The map iterates in key order, which is what makes the result sorted.
    for (const auto& [name, record] : R().elements)
        if (record.is_public && !record.addition.statement.empty()) names.push_back(name);
    return names;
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

void define(Record record) {
    // Both checks come before the registry is touched, so a rejected record leaves no trace in it.
    precond(record.arity.min >= 1, "At least one argument is required");
    StringList words = split(trim(record.usage), ' ');
    precond(!words.empty() && words[0] == "project", "The first tree argument must be \"project\"");
    Registries& r = R();
    // The name is listed only the first time, so a replacement keeps its original place in the
    // order and is not listed twice.
    if (!r.trees.count(record.name)) r.tree_names.push_back(record.name);
    record.help = outdent(record.help);
    std::string name = record.name;
    r.trees[name] = std::move(record);
}

StringList names() { return R().tree_names; }

Record get(const std::string& name) {
    auto& trees = R().trees;
    auto it = trees.find(name);
    precond(it != trees.end(), "Unknown project tree: \"" + name + "\"");
    return it->second;
}

std::string get(const std::string& name, const std::string& parm) {
    // Works on a copy of the record, so an unknown tree name is caught here, before the field name
    // is looked at.
    Record rec = get(name);
    if (parm == "name") return rec.name;
    if (parm == "usage") return rec.usage;
    if (parm == "min") return std::to_string(rec.arity.min);
    if (parm == "max") return rec.arity.max_text();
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
