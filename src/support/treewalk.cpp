/*
 * Collects regular files by recursion: each path is resolved through its links, compared with the
 * resolved fence, and then listed as a file or opened as a directory. The finished directories and
 * listed names are kept in the object, so they carry over from one add call to the next.
 */
#include "support/treewalk.hpp"

#include <filesystem>

#include "support/paths.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;

namespace {

bool Inside(const std::string& path, const std::string& dir) {
    // The added slash keeps /a/bc from counting as inside /a/b.
    return path == dir || starts_with(path, dir == "/" ? dir : dir + "/");
}

}  // namespace

TreeWalk::TreeWalk(std::string base, const std::string& fence, bool skip_dot_names)
    : base_(std::move(base)), skip_dot_names_(skip_dot_names) {
    std::error_code ec;
    fs::path real = fs::canonical(fence, ec);
    fence_ = ec ? fence : real.string();
}

void TreeWalk::add(const std::string& rel, const Report& report) {
    auto tell = [&](Skip why) {
        if (report) report(rel, why);
    };
    std::string path = file_join(base_, rel);
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) {
        if (fs::is_symlink(fs::symlink_status(path, ec))) tell(Skip::Broken);
        return;
    }
    if (!Inside(real.string(), fence_)) {
        tell(Skip::Outside);
        return;
    }
    if (fs::is_directory(real, ec)) {
        // Keyed by real path and recorded before descending, so a link back to a parent ends here
        // instead of recursing without end.
        if (!dirs_done_.insert(real.string()).second) return;
        StringList names;
        fs::directory_iterator it(real, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
        if (ec) {
            tell(Skip::Unreadable);
            return;
        }
        tcl::dictionary_sort(names);
        for (const auto& name : names) {
            if (!(skip_dot_names_ && starts_with(name, "."))) add(rel + "/" + name, report);
        }
    } else if (fs::is_regular_file(real, ec)) {
        if (seen_.insert(rel).second) files_.push_back(rel);
    } else {
        tell(Skip::Special);
    }
}
