// The new tool: creates project trees from the registered tree types.
#include <filesystem>

#include "app/project/project.hpp"
#include "app/registry/elements.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/output.hpp"

namespace {

const char* const k_help = R"(
        The "tavel new" tool creates new project trees customized for
        particular purposes.  Enter "tavel new" with no arguments
        for a list of available tree templates, and "tavel new <template>"
        for a description of that template and its arguments.
    )";

void ListTreeTypes() {
    print("Tavel supports the following project tree types:");
    print("");
    print("");
    auto row = [](const std::string& type, const std::string& args) { print("  " + pad(type, 8) + " " + args); };
    row("Type", "Arguments");
    row("--------", "---------------------------------");
    for (const auto& name : tree::names()) row(name, tree::get(name, "usage"));
    print("");
    print(outdent(R"(
        To see details about a particular tree type, enter
        "tavel new <ttype>" with no additional arguments.
    )"));
}

// Anything of that name counts, even a dangling link, which a new directory
// could not replace either.  An empty name is the current directory itself.
bool NameTaken(const std::string& name) {
    if (name.empty()) return true;
    std::error_code ec;
    return std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found && !ec;
}

void Execute(const StringList& argv) {
    if (argv.empty()) {
        ListTreeTypes();
        return;
    }
    StringList args = argv;
    std::string ttype = lshift(args);
    if (!contains(tree::names(), ttype)) {
        usage_error(outdent(R"(
            Tavel doesn't define a project tree type called 
            ")" + ttype + R"(".  Enter "tavel new" without any other
            arguments to see a complete list of tree types.
        )") + (closest(ttype, tree::names()).empty() ? "" : "\n" + did_you_mean(ttype, tree::names())));
    }
    tree::Record tdata = tree::get(ttype);
    // The tree's usage and help answer a wrong count, and a word that looks
    // like an option (a directory called "-h" helps nobody); the run ends
    // with the usage status.
    const std::string usage = "Usage: tavel new " + ttype + " " + tdata.usage + "\n\n\n" + tdata.help + "\n";
    if (!tdata.arity.accepts(args.size())) usage_error(usage);
    for (const auto& arg : args) {
        if (starts_with(arg, "-")) usage_error("Unknown option: \"" + arg + "\"\n" + usage);
    }
    if (project::intree()) {
        fatal(outdent(R"(
            Tavel will not create a project tree within another
            project tree.  Please move to a directory outside
            any project tree.
        )"));
    }
    const std::string& name = args[0];
    if (NameTaken(name)) fatal("A directory called \"" + name + "\" already exists here.");
    // A directory that cannot be made or written here is the user's to mend.
    fatal_on({tier::k_posix}, "Cannot create the project tree: ", [&] { tree::create(ttype, args); });
}

}  // namespace

void tools::define_new() {
    tool::define("new",
                 {.description = "Create new project trees",
                  .arity = Arity::at_least(0),
                  .usage = "<template> <arg>...",
                  .needstree = false},
                 k_help, Execute);
}
