// The registries of project elements (generators of one group of files in an
// existing tree) and of tree types (generators of a whole new project tree).
// Both hold the system's own entries from first use on.
#pragma once

#include <functional>
#include <string>

#include "support/text.hpp"

namespace element {

// Generates the element from its arguments and returns its result.
using Command = std::function<std::string(const StringList& args)>;

// Argument count without an upper limit, shown as "-".
inline constexpr int k_unbounded = -1;

struct Record {
    std::string name;
    bool is_public = false;
    std::string usage;  // public elements only
    int min = 0;
    int max = 0;
    Command command;
};

// Registers an element that the system generates for its own purposes.
void define_private(const std::string& name, Command command);
// Registers an element whose arguments name what to generate.  The counts are
// recorded, not enforced.
void define_public(const std::string& name, const std::string& usage, int min, int max, Command command);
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
    int min = 1;
    int max = 1;        // element::k_unbounded for no limit
    Command command;
    std::string help;   // outdented at registration
};

// Registers a tree type; a later registration of the same name replaces the
// record.  ASSERT unless min >= 1 and the usage begins with "project".
void define(const std::string& name, const std::string& usage, int min, int max, Command command,
            const std::string& help);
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
