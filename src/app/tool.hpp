// The tool registry: every subcommand of tavel is a tool with a description,
// argument counts and usage, a need of a project tree, a help text and an
// execute operation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/text.hpp"

namespace tool {

// Minimum and maximum argument counts (max < 0 means no upper bound, written
// "-") and the argument part of the usage line.
struct ArgSpec {
    int min = 0;
    int max = 0;
    std::string usage;
};

struct Record {
    std::string description;
    ArgSpec argspec;
    bool needstree = false;
};

using Execute = std::function<void(const StringList& args)>;

inline constexpr int k_unbounded = -1;

// Registers a tool (the name is lower-cased); the help text is stored under
// the name in the help table.  Defining a name again replaces its record.
void define(const std::string& name, const Record& record, const std::string& help, Execute execute);
// Tool names sorted by character codes.
StringList names();
bool exists(const std::string& name);
bool needstree(const std::string& name);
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

// Raises FATAL "Usage: $command $usage" unless min <= args.size() <= max
// (max < 0: no upper bound).
void checkargs(const std::string& command, int min, int max, const std::string& usage, const StringList& args);
