// The replace tool: global text replacement across files.
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/text.hpp"

namespace {

const char* const k_help = R"(
        The "tavel replace" tool looks for the target text in the named files,
        and replaces it with the substitution text, saving the old content to
        backup files.  E.g.,

            $ tavel replace Fred George *.tcl

        replaces all occurrences of "Fred" with "George" in the .tcl files
        in the current directory.

        NOTE: "tavel replace" is not tied to the project tree; it can be used
        with any text files.
    )";

void Execute(const StringList& args) {
    const std::string& target = args[0];
    const std::string& subtext = args[1];
    StringList files(args.begin() + 2, args.end());

    // Every name is checked before the first file is touched.
    for (const auto& name : files) {
        if (!is_regular_file(name)) fatal("No such file: " + name);
    }

    for (const auto& name : files) {
        fatal_on(Tiers::any(), "Error replacing in \"" + name + "\": ", [&] {
            // Held until the new text is in place, so that concurrent runs
            // each see the others' changes.
            FileLock lock(name);
            std::string text = readfile(name);
            if (target.empty() || text.find(target) == std::string::npos) return;
            print(name);
            std::string changed = replace_all(text, target, subtext);
            copy_file(name, name + "~");
            writefile(name, changed);
        });
    }
}

}  // namespace

void tools::define_replace() {
    tool::define("replace",
                 {.description = "Global text replacement across files.",
                  .arity = Arity::at_least(3),
                  .usage = "<target> <subtext> <file> ?<file>...?",
                  .needstree = false},
                 k_help, Execute);
}
