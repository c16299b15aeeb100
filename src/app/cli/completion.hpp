// The zsh and fish completions of tavel, written from the registries: the
// tools with their descriptions and help topics, the tree types, the elements
// that can be added, the configuration's parameters, and the words that the
// tools take as subcommands and options.  What they read from a project tree
// (test targets and modules, documentation targets, the names that
// project.tavel declares) the scripts find as they complete.
#pragma once

#include <string>

namespace completion {

enum class Shell { Zsh, Fish };

// The script template `text` with every "@name@" replaced by the word list
// of that name, each word quoted for `shell` and separated by blanks:
// tools, topics, trees, elements, config_keys, the subcommand and option
// lists (config_subs, basekit_subs, basekit_sources, deps_subs, teapot_subs,
// build_subs, build_for_options, threads_values, install_subs,
// tcltest_options), and the tools with their descriptions, tool_entries for
// zsh ("name:description") and tool_pairs for fish (name, description, ...).
// The tools and the trees must be registered; ASSERT when a registered tool
// has no branch in `text` (a "(name" or "case name" line is looked for).
std::string fill(const std::string& text, Shell shell);

}  // namespace completion
