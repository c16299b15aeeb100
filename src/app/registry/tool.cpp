/*
 * Stores each tool's record, help text and execute operation under its lower-cased name, and runs
 * a tool after checking that it exists and that its argument count fits. A tool with subcommands
 * can hand its arguments on to a second step, which picks an entry by the first word and checks
 * the remaining ones in the same way.
 */
#include "app/registry/tool.hpp"

#include <algorithm>
#include <map>

#include "support/error.hpp"

namespace tool {

namespace {

struct Entry {
    Record record;
    Execute execute;
};

struct Registry {
    StringList order;
    std::map<std::string, Entry> tools;
    std::map<std::string, const char*> help;
};

// Never destroyed: the registry lives as long as the program, and a run's
// exit has nothing to give back.
Registry& Reg() {
    static Registry& r = *new Registry;
    return r;
}

// For names already known to exist: an unknown one is an assertion failure, not a user error. The
// reference stays valid while other tools are added, since map entries do not move.
const Entry& Get(const std::string& name) {
    auto it = Reg().tools.find(name);
    TAVEL_ASSERT(it != Reg().tools.end());
    return it->second;
}

}  // namespace

void define(const std::string& name, const Record& record, const char* help, Execute execute) {
    std::string key = to_lower(name);
    Reg().help[key] = help;
    ladd(Reg().order, {key});
    Reg().tools[key] = Entry{record, std::move(execute)};
}

StringList names() {
    // Sorts a copy, so the registry's own order is left alone.
    StringList n = Reg().order;
    std::sort(n.begin(), n.end());
    return n;
}

// Compares exactly against lower-cased keys: a tool defined as "Help" is found as "help" only.
bool exists(const std::string& name) { return contains(Reg().order, name); }

bool needstree(const std::string& name) { return Get(name).record.needstree; }

bool wants_json(const std::string& name, const StringList& args) {
    // The whole list must match, so "-json" followed by another argument is not a JSON request.
    return Get(name).record.json && (args == StringList{"-json"} || args == StringList{"--json"});
}

std::string description(const std::string& name) { return std::string(Get(name).record.description); }

std::string usage(const std::string& name) { return "tavel " + name + " " + Get(name).record.usage; }

void use(const std::string& name, const StringList& args) {
    // Must precede the lookup below, which would assert on a mistyped name instead of telling the
    // user.
    if (!exists(name)) {
        usage_error(outdent(R"(
            Tavel has no tool called ")" +
                            name + R"(".  Please see
            "tavel help" for a list of available tools.
        )"));
    }
    const Entry& e = Get(name);
    checkargs("tavel " + name, e.record.arity, e.record.usage, args);
    // "--json" is how other tools spell the switch.
    e.execute(wants_json(name, args) ? StringList{"-json"} : args);
}

void dispatch(const Subcommands& subcommands, const StringList& args) {
    if (args.empty() && subcommands.bare) {
        subcommands.bare();
        return;
    }
    TAVEL_ASSERT(!args.empty());
    const std::string& word = args.front();
    for (const auto& sub : subcommands.table) {
        if (sub.name != word) continue;
        // The subcommand sees only what follows its own word: for "get x" the arity is checked
        // against one argument, "x".
        const StringList rest(args.begin() + 1, args.end());
        // With no command text of its own, subcommand "get" of tool "config" is shown as "tavel
        // config get" in the usage message.
        std::string command = sub.command.empty() ? "tavel " + subcommands.tool + " " + sub.name : sub.command;
        checkargs(command, sub.arity, sub.usage, rest);
        sub.run(rest);
        return;
    }
    StringList names;
    for (const auto& sub : subcommands.table) names.push_back(sub.name);
    std::string hint = did_you_mean(word, names);
    usage_error(subcommands.unknown(word) + (hint.empty() ? "" : "\n" + hint));
}

bool has_help(const std::string& topic) { return Reg().help.count(topic) != 0; }

// Throws std::out_of_range for a topic without help, so ask has_help first.
std::string help_text(const std::string& topic) { return Reg().help.at(topic); }

}  // namespace tool

void checkargs(const std::string& command, Arity arity, const std::string& usage, const StringList& args) {
    if (!arity.accepts(args.size())) usage_error("Usage: " + command + " " + usage);
}
