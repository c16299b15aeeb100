// The dist tool: writes the project's distribution archives.
#include "app/building/dist.hpp"
#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

namespace {

// Builds the distributions that the project defines, one dist::make call for each. Without an
// argument the list comes from project::dist_names(); with one, the given name is the whole list
// and must appear among the project's names before anything is built.
const char* const k_help = R"(
        The "tavel dist" tool builds distribution .zip files based on the
        distributions defined in the project's project.tavel file.  See
        tavel(5) for the details on how to define a distribution.

        tavel dist ?<name>?
            By default, builds all of the distribution files.  Optionally,
            builds the named distribution.
    )";

void Execute(const StringList& args) {
    StringList sets = args.empty() ? project::dist_names() : args;
    for (const auto& set : sets) {
        if (!contains(project::dist_names(), set))
            usage_error("Unknown distribution: \"" + set + "\"" +
                        valid_names_note(set, project::dist_names(), "the project's distributions"));
        // A file that cannot be read or an archive that cannot be written is
        // the user's to mend.
        fatal_on({tier::k_posix}, "Cannot make the distribution \"" + set + "\": ", [&] { dist::make(set); });
    }
}

}  // namespace

void tools::define_dist() {
    tool::define(
        "dist",
        {.description = "Build distribution .zip files", .arity = Arity{0, 1}, .usage = "?<name>?", .needstree = true},
        k_help, Execute);
}
