/*
 * Turns one library directory into a package archive in a single pass: walk the directory, map
 * each file to its name in the archive, check for the package index, sort, write. The index check
 * comes before the write, so a library without one leaves any earlier archive untouched.
 */
#include "app/building/packager.hpp"

#include <algorithm>
#include <map>

#include "app/project/project.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/output.hpp"
#include "support/paths.hpp"
#include "support/tcl.hpp"
#include "support/treewalk.hpp"
#include "support/zipwriter.hpp"

namespace packager {

void generate(const std::string& lib) {
    std::string pkgdir = project::root({"lib", lib});
    std::string archive = project::taveldir({"teapot", project::provide_zipfile(lib)});
    std::string top = lib + "-" + project::version();
    std::optional<std::int64_t> epoch = source_date_epoch();

    // Names are walked as "<lib>/...", so that what is left out can be shown
    // as the user sees it from the root.
    TreeWalk walk(project::root({"lib"}), pkgdir, true);
    // The callback only reports what the walk leaves out.
    walk.add(lib, [](const std::string& rel, TreeWalk::Skip why) {
        const char* what = why == TreeWalk::Skip::Outside      ? "a link that leads out of the library directory"
                           : why == TreeWalk::Skip::Broken     ? "a link that leads nowhere"
                           : why == TreeWalk::Skip::Unreadable ? "a directory that cannot be read"
                                                               : "neither a file nor a directory";
        print("Warning: lib/" + rel + " is " + what + "; it is not packed.");
    });

    std::map<std::string, std::string> files;  // archive name -> file
    StringList names;
    for (const auto& rel : walk.files()) {
        // Swaps the leading "<lib>/" for the versioned folder: for foo 1.2, "foo/a/b.tcl" becomes
        // "foo-1.2/a/b.tcl".
        std::string below = rel.substr(lib.size() + 1);
        std::string name = top + "/" + below;
        files[name] = file_join(project::root({"lib"}), rel);
        names.push_back(name);
    }
    // Only an index at the top of the library counts, not one in a subdirectory.
    if (!files.count(top + "/pkgIndex.tcl"))
        fatal("Error building lib " + lib + ": lib/" + lib +
              " holds no pkgIndex.tcl, so no Tcl shell could load the package.");
    // Sorting makes the entry order independent of the walk; dictionary order puts file9 before
    // file10.
    tcl::dictionary_sort(names);
    std::vector<zip::Entry> entries;
    entries.reserve(names.size());
    for (const auto& name : names) entries.push_back({.name = name, .file = files[name]});

    print("Writing " + archive);
    fatal_on(Tiers::any(), "Error building lib " + lib + ": ",
             [&] { zip::write(archive, entries, {.fixed_time = epoch}); });
}

}  // namespace packager
