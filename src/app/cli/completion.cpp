/*
 * Turns the template of a zsh or fish completion script into the finished script by replacing
 * "@name@" marks with quoted words. Control starts in fill, which takes the case labels out of the
 * template with BranchLabels and checks the registered tools against them. Only then does it ask
 * Lists for the words, joining fixed option words with names from the registries, and pass each
 * through Quoted for the shell at hand.
 */
#include "app/cli/completion.hpp"

#include <map>

#include "app/registry/elements.hpp"
#include "app/registry/tool.hpp"
#include "app/settings/config.hpp"
#include "support/error.hpp"
#include "support/text.hpp"

namespace completion {

namespace {

using WordLists = std::map<std::string, StringList>;

// The subcommands and option words of the tools, as the tools read them.
const WordLists k_words = {
    {"config_subs", {"list", "get", "set", "reset"}},
    {"basekit_subs", {"list", "get", "remove"}},
    {"basekit_sources", {"local", "web", "all"}},
    {"deps_subs", {"update", "refresh"}},
    {"teapot_subs", {"fix", "list"}},
    {"build_subs", {"app", "lib", "all", "for"}},
    {"build_for_options", {"-version", "-threads"}},
    {"threads_values", {"yes", "no"}},
    {"install_subs", {"app", "lib"}},
    // tavel test's own options, and the report's flavors.
    {"test_options", {"--junit", "--junit-flavor", "--timeout"}},
    {"junit_flavors", {"xunit", "gitlab"}},
    // tcltest's own options, which tavel test passes on.
    {"tcltest_options",
     {"-match", "-skip", "-file", "-notfile", "-constraints", "-limitconstraints", "-verbose", "-singleproc", "-tmpdir",
      "-debug", "-preservecore", "-load", "-loadfile", "-outfile", "-errfile"}},
};

WordLists Lists() {
    WordLists lists = k_words;
    lists["topics"] = tool::names();
    lists["trees"] = tree::names();
    lists["elements"] = element::addable_names();
    lists["config_keys"] = config::parameter_names();
    for (const auto& name : tool::names()) {
        // An unescaped colon separates name from description in zsh, so those in the name are
        // escaped: "a:b" described as "c" becomes "a\:b:c".
        lists["tool_entries"].push_back(replace_all(name, ":", "\\:") + ":" + tool::description(name));
        lists["tool_pairs"].push_back(name);
        lists["tool_pairs"].push_back(tool::description(name));
    }
    return lists;
}

// The labels of the branches of the script's case statements: zsh writes
// "(a | b)", fish "case a b".
StringList BranchLabels(const std::string& text, Shell shell) {
    StringList labels;
    for (const auto& line : split(text, '\n')) {
        std::string t = trim(line);
        if (shell == Shell::Zsh && starts_with(t, "(")) {
            // The length leaves out both parentheses: in "(a | b)" the ")" is at 6, so five
            // characters from 1 on give "a | b".
            for (const auto& label : split(t.substr(1, t.find(')') - 1), '|')) labels.push_back(trim(label));
        } else if (shell == Shell::Fish && starts_with(t, "case ")) {
            for (const auto& label : split(t.substr(5), ' ')) labels.push_back(label);
        }
    }
    return labels;
}

// A word in single quotes.
std::string Quoted(const std::string& word, Shell shell) {
    // Nothing can be escaped inside zsh's single quotes, so the word is closed, given \' and
    // reopened: it's becomes 'it'\''s'.
    if (shell == Shell::Zsh) return "'" + replace_all(word, "'", "'\\''") + "'";
    // Backslashes are doubled first; afterwards, those added before quotes would be doubled too.
    return "'" + replace_all(replace_all(word, "\\", "\\\\"), "'", "\\'") + "'";
}

}  // namespace

std::string fill(const std::string& text, Shell shell) {
    const StringList labels = BranchLabels(text, shell);
    for (const auto& name : tool::names()) {
        // The labels come from the template before substitution, so a tool named only through
        // "@topics@" does not count as having a branch.
        precond(contains(labels, name), "The completion script has no branch for the tool \"" + name + "\"");
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, words] : Lists()) {
        StringList quoted;
        for (const auto& word : words) quoted.push_back(Quoted(word, shell));
        pairs.emplace_back("@" + name + "@", join(quoted, " "));
    }
    return string_map(text, pairs);
}

}  // namespace completion
