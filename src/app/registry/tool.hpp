// The tool registry: every subcommand of tavel is a tool with a description,
// argument counts and usage, a need of a project tree, a help text and an
// execute operation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/arity.hpp"
#include "support/text.hpp"

namespace tool {

// What the tool list and the argument check know of a tool, written with
// designated initializers:
//     {.description = "...", .arity = Arity::at_least(1), .usage = "<a> ?<b>...?", .needstree = true}
// The texts are literals, kept without a copy, like the help text.
struct Record {
    const char* description = "";  // one line, shown in the tool list
    Arity arity;                   // how many arguments follow the tool name
    const char* usage = "";        // the argument part of the usage line
    bool needstree = false;        // runs only inside a project tree
    // "-json" (or "--json") as the only argument asks for one JSON object on
    // standard output: the warnings of the project's preparation go into it.
    bool json = false;
};

using Execute = std::function<void(const StringList& args)>;

// Registers a tool (the name is lower-cased); the help text, which lives as
// long as the program (a literal), is kept under the name in the help table
// without a copy.  Defining a name again replaces its record.
void define(const std::string& name, const Record& record, const char* help, Execute execute);
// Tool names sorted by character codes.
StringList names();
bool exists(const std::string& name);
bool needstree(const std::string& name);
// True when `args` ask the tool for its JSON object.
bool wants_json(const std::string& name, const StringList& args);
std::string description(const std::string& name);
// "tavel $tool $usage".
std::string usage(const std::string& name);
// Checks the argument count and runs the tool.
void use(const std::string& name, const StringList& args);

// The help table, keyed by topic.
bool has_help(const std::string& topic);
std::string help_text(const std::string& topic);

// Registers every tool; called once at start-up.
void register_all();

// One subcommand of a tool: the word that names it, how many arguments follow
// that word and the usage text that their check shows, and what it does with
// them.  Written with designated initializers:
//     {.name = "get", .arity = Arity::exactly(1), .usage = "name", .run = GetParameter}
struct Subcommand {
    std::string name;
    Arity arity = Arity::at_least(0);
    std::string usage;
    Execute run;
    // The command part of the usage message; empty: "tavel <tool> <name>".
    std::string command = {};
};

// The subcommands of one tool, named by the first of its arguments.
struct Subcommands {
    std::string tool;
    std::vector<Subcommand> table;
    // What the tool does when it is given no arguments at all; nothing set:
    // the tool's own argument count never lets that happen.
    std::function<void()> bare;
    // The tool's own message for a word that names no subcommand.
    std::function<std::string(const std::string& word)> unknown;
};

// Runs the subcommand that the first of `args` names with the rest, once their
// number is checked; FATAL USAGE with the tool's message when none has that
// name, and the subcommand meant when one is close.
void dispatch(const Subcommands& subcommands, const StringList& args);

}  // namespace tool

// Raises FATAL USAGE "Usage: $command $usage" unless `arity` accepts the number of
// arguments.
void checkargs(const std::string& command, Arity arity, const std::string& usage, const StringList& args);
