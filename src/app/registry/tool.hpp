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
struct Record {
    std::string description;  // one line, shown in the tool list
    Arity arity;              // how many arguments follow the tool name
    std::string usage;        // the argument part of the usage line
    bool needstree = false;   // runs only inside a project tree
    // "-json" as the only argument asks for one JSON object on standard
    // output: the warnings of the project's preparation go into it.
    bool json = false;
};

using Execute = std::function<void(const StringList& args)>;

// Registers a tool (the name is lower-cased); the help text is stored under
// the name in the help table.  Defining a name again replaces its record.
void define(const std::string& name, const Record& record, const std::string& help, Execute execute);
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

}  // namespace tool

// Raises FATAL "Usage: $command $usage" unless `arity` accepts the number of
// arguments.
void checkargs(const std::string& command, Arity arity, const std::string& usage, const StringList& args);
