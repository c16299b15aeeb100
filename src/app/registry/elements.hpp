// The registries of project elements (generators of one group of files in an
// existing tree) and of tree types (generators of a whole new project tree).
// They are filled when first used: most runs never look at either.
#pragma once

#include <functional>
#include <string>

#include "support/arity.hpp"
#include "support/text.hpp"

namespace element {

// Has `define` register the elements and tree types when either registry is
// first used, whatever the use (a registration too), instead of now.
void define_when_used(void (*define)());

// Generates the element from its arguments and returns its result.
using Command = std::function<std::string(const StringList& args)>;

// The paths (relative to the project root, "/" as separator) that generating
// the element for a name writes: files, or directories that it fills.
using Paths = std::function<StringList(const std::string& name)>;

// How a public element comes into an existing project (tavel add): the
// project-file statement that declares it by its name ("provide", "app"),
// and the paths it writes, which must not be there yet.
struct Addition {
    std::string statement;
    Paths paths;
};

struct Record {
    std::string name;
    bool is_public = false;
    std::string usage;  // public elements only
    Arity arity;        // public elements only; recorded, not enforced
    Command command;
    Addition addition;  // public elements that can be added; empty statement otherwise
};

// Registers an element that the system generates for its own purposes.
void define_private(const std::string& name, Command command);
// Registers an element whose arguments name what to generate.
void define_public(const std::string& name, const std::string& usage, Arity arity, Command command,
                   Addition addition = {});
// The public elements that can be added to a project, sorted.
StringList addable_names();
// Runs the element's operation; FATAL "Unknown project element" for a name
// that is not registered.
std::string generate(const std::string& name, const StringList& args = {});
// The record of a registered element (ASSERT for an unknown name).
Record get(const std::string& name);

}  // namespace element

namespace tree {

// Creates the tree from its arguments.
using Command = std::function<void(const StringList& args)>;

struct Record {
    std::string name;
    std::string usage;  // its first word is always "project"
    Arity arity;        // at least one argument
    Command command;
    std::string help;  // outdented at registration
};

// Registers a tree type; a later registration of the same name replaces the
// record.  ASSERT unless the arity's minimum is at least 1 and the usage
// begins with "project".
void define(Record record);
// Tree-type names in registration order.
StringList names();
// The record of a registered tree type (ASSERT for an unknown name).
Record get(const std::string& name);
// One field of it: "name", "usage", "min", "max" ("-" for no limit) or "help".
std::string get(const std::string& name, const std::string& parm);
// Runs the tree type's operation; FATAL "Unknown project tree" for a name that
// is not registered.
void create(const std::string& name, const StringList& args);

}  // namespace tree
