// The help tool: the tool list, or one tool's usage and help text.
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/output.hpp"

namespace {

const char* const k_rule = "----------------------------------------------------------------------";

// Written out at once: the list is what a bare "tavel" shows.
void ToolList() {
    std::string text;
    auto line = [&](const std::string& words) {
        text += words;
        text += '\n';
    };
    line("");
    line("tavel help ?<topic>?");
    line(k_rule);
    line("tavel is a tool for working with Tcl projects.  It has");
    line("the following subcommands:");
    line("");
    for (const auto& name : tool::names()) line(pad(name, 8) + " - " + tool::description(name));
    line("");
    line(outdent(R"(
        In addition, you can use 'tavel' to execute Tcl scripts in
        the context of the project's code base (i.e., with access to
        the project's packages):

           $ tavel myfile.tcl args....
    )"));
    line("");
    line("Use 'tavel help <topic>' to see more about any tool.");
    print_nonewline(text);
}

void Topic(const std::string& topic) {
    if (!tool::has_help(topic)) {
        std::string hint = did_you_mean(topic, tool::names());
        usage_error("No help is available for this topic: \"" + topic + "\"" + (hint.empty() ? "" : "\n" + hint));
    }
    print("");
    print(tool::usage(topic));
    print(k_rule);
    print(outdent(tool::help_text(topic)));
}

void Execute(const StringList& args) {
    std::string topic = args.empty() ? std::string() : args[0];
    // Catching "help" here keeps the placeholder text registered below from being shown as a
    // topic.
    if (topic.empty() || topic == "help") {
        ToolList();
    } else {
        Topic(topic);
    }
}

}  // namespace

void tools::define_help() {
    tool::define("help",
                 {.description = "Displays this help.", .arity = Arity{0, 1}, .usage = "<topic>", .needstree = false},
                 R"(
        No help entry needed.  This is a special case.
    )",
                 Execute);
}
