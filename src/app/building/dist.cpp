#include "app/building/dist.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

#include "app/project/project.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/platform.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"
#include "support/zipwriter.hpp"

namespace dist {

namespace {

// Adds entries to the map: a new archive path goes at the end, a known one
// gets the new file in its old place.
class Merger {
public:
    explicit Merger(FileMap& map) : map_(map) {}
    void add(const std::string& path, const std::string& file) {
        auto [it, fresh] = index_.emplace(path, map_.size());
        if (fresh)
            map_.emplace_back(path, file);
        else
            map_[it->second].second = file;
    }

private:
    FileMap& map_;
    std::map<std::string, size_t> index_;
};

// The path with every link resolved, or "" when it does not lead anywhere.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Below(const std::string& path, const std::string& dir) {
    return path == dir || starts_with(path, dir == "/" ? dir : dir + "/");
}

// A project tree may be someone else's: no pattern, link or name in it may put
// a file from outside the tree into the archive.
// `real` is the normal path with every link resolved, "" when it leads nowhere.
void CheckInside(const std::string& pattern, const std::string& normal, const std::string& real,
                 const std::string& root, const std::string& real_root) {
    if (!Below(normal, root) || (!real.empty() && !Below(real, real_root)))
        fatal("Distribution pattern reaches outside the project tree: \"" + pattern + "\"");
}

void GetAppFiles(Merger& merger, const std::string& plat, const std::string& real_root) {
    for (const auto& app : project::app_names()) {
        std::string exe = project::app_exename(app, plat);
        std::string file = project::root({"bin", exe});
        CheckInside("%apps", file, RealPath(file), project::root(), real_root);
        merger.add("bin/" + exe, file);
    }
}

void GetLibZips(Merger& merger, const std::string& real_root) {
    for (const auto& lib : project::provide_names()) {
        std::string zip = project::provide_zipfile(lib);
        std::string file = project::root({".tavel", "teapot", zip});
        CheckInside("%libs", file, RealPath(file), project::root(), real_root);
        merger.add("lib/" + zip, file);
    }
}

// How many patterns glob tries for the braces of `pattern`: each group adds
// up its alternatives (nested groups counted within them), and groups in a row
// multiply.  Counting stops once past `limit`.
std::uint64_t Alternatives(std::string_view pattern, std::uint64_t limit) {
    std::uint64_t total = 1;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            ++i;
            continue;
        }
        if (pattern[i] != '{') continue;
        // The group's alternatives, split at its own commas.
        std::uint64_t group = 0;
        size_t start = i + 1, depth = 1, j = start;
        for (; j < pattern.size() && depth > 0; ++j) {
            char c = pattern[j];
            if (c == '\\') {
                ++j;
            } else if (c == '{') {
                ++depth;
            } else if ((c == '}' && --depth == 0) || (c == ',' && depth == 1)) {
                group = std::min(limit + 1, group + Alternatives(pattern.substr(start, j - start), limit));
                start = j + 1;
            }
        }
        // An open brace without its close is glob's own error to report.
        if (depth > 0) return total;
        total = std::min(limit + 1, total * std::max<std::uint64_t>(group, 1));
        i = j - 1;
    }
    return total;
}

// Far more than any real pattern holds, and still quick to try.
constexpr std::uint64_t k_max_alternatives = 10000;

void GetGlobFiles(Merger& merger, const std::string& pattern, const std::string& real_root) {
    // The project file is input: a short pattern of braces in a row would
    // keep glob busy for hours.
    if (Alternatives(pattern, k_max_alternatives) > k_max_alternatives)
        fatal("Distribution pattern has too many alternatives: \"" + pattern + "\"");
    std::string root = os::normalize(project::root());
    // Tcl's glob joins a relative pattern onto -directory, which keeps any
    // pattern characters in the root's own name literal; an absolute pattern
    // (or one starting at a home directory) stands alone.
    bool absolute = starts_with(pattern, "/") || starts_with(pattern, "~");
    StringList matches = absolute ? tcl::glob("", {pattern}) : tcl::glob(root, {pattern});
    StringList kept;
    // A large tree's matches share few directories: each directory is
    // normalised and resolved once, and a match that is no link costs one
    // lstat, where normalising it whole would read every component's link.
    std::map<std::string, std::pair<std::string, std::string>> dirs;  // normal and real form
    for (const auto& match : matches) {
        std::string tail = file_tail(match), normal, real;
        bool regular;
        struct stat st {};
        if (tail.empty() || tail == "." || tail == ".." || starts_with(tail, "~")) {
            normal = os::normalize(match);
            real = RealPath(normal);
            regular = is_regular_file(normal);
        } else {
            std::string dir = file_dirname(match);
            auto it = dirs.find(dir);
            if (it == dirs.end()) {
                std::string normal_dir = os::normalize(dir);
                it = dirs.emplace(dir, std::make_pair(normal_dir, RealPath(normal_dir))).first;
            }
            const auto& [normal_dir, real_dir] = it->second;
            normal = file_join(normal_dir, tail);
            if (::lstat(normal.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
                real = real_dir.empty() ? std::string() : file_join(real_dir, tail);
                regular = S_ISREG(st.st_mode);
            } else {
                real = RealPath(normal);
                regular = is_regular_file(normal);
            }
        }
        CheckInside(pattern, normal, real, root, real_root);
        if (regular) kept.push_back(normal);
    }
    for (const auto& file : kept) {
        if (file == root) continue;
        merger.add(file.substr(root == "/" ? 1 : root.size() + 1), file);
    }
}

}  // namespace

// A pattern of one file named as it is: nothing that glob would expand.
bool Literal(const std::string& pattern) {
    return !pattern.empty() && pattern[0] != '~' && pattern.find_first_of("*?[]{}\\") == std::string::npos;
}

FileMap filemap(const std::string& set, const std::string& plat_in, StringList* missing) {
    std::string plat = plat_in.empty() ? platform::identify() : plat_in;
    std::string real_root = RealPath(project::root());
    FileMap map;
    Merger merger(map);
    for (const auto& pattern : project::dist_pattern_list(set)) {
        if (pattern == "%apps")
            GetAppFiles(merger, plat, real_root);
        else if (pattern == "%libs")
            GetLibZips(merger, real_root);
        else {
            size_t before = map.size();
            GetGlobFiles(merger, pattern, real_root);
            // No file there, nor a link to one (a directory is left out quietly, as glob's
            // matches of one are).
            std::error_code ec;
            if (missing && map.size() == before && Literal(pattern) &&
                std::filesystem::status(project::root({pattern}), ec).type() == std::filesystem::file_type::not_found)
                missing->push_back(pattern);
        }
    }
    return map;
}

std::string zipname(const std::string& set, const std::string& plat) {
    return project::name() + "-" + project::version() + "-" + project::dist_expand(set, plat) + ".zip";
}

void make(const std::string& set, const std::string& plat, const std::string& dir) {
    StringList missing;
    FileMap map = filemap(set, plat, &missing);
    std::string zipfile = zipname(set, plat);
    std::optional<std::int64_t> epoch = source_date_epoch();
    std::string top = project::name();

    print("Making " + zipfile + "...");
    for (const auto& file : missing)
        print("Warning: the distribution \"" + set + "\" names " + file + ", which does not exist; it is left out.");

    std::map<std::string, std::string> files;
    StringList names;
    for (const auto& [path, file] : map) {
        std::string name = top + "/" + path;
        files[name] = file;
        names.push_back(name);
    }
    tcl::dictionary_sort(names);
    std::vector<zip::Entry> entries;
    entries.reserve(names.size());
    for (const auto& name : names) entries.push_back({.name = name, .file = files[name]});

    zip::write(dir.empty() ? zipfile : file_join(dir, zipfile), entries, {.fixed_time = epoch});
}

}  // namespace dist
