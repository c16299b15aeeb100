// Builds a small tree in a project from arbitrary bytes (file, directory and
// link names with any byte but "/" and NUL: line ends, quotes, blanks, glob
// characters, bytes that are no UTF-8) and expands a distribution set over
// it.  Every entry of the file map must be a regular file inside the project
// under its own relative archive path, each path once, in an order that the
// archive's sort can take; a link out of the tree may only end the expansion
// with its refusal.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/building/dist.hpp"
#include "app/project/project.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;

namespace {

struct Setup {
    std::string root, real_root, tree;
};

// One project for the whole run: its patterns reach into t/, which each
// input fills anew.
Setup Prepare() {
    tcl::find_executable("fuzz");
    // In memory where there is such a file system: each input makes a tree.
    static const TempDir made("tavel-fuzz-dist", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string base = made.path();
    os::setenv("TAVEL_APP_DATA", base + "/appdata");
    project::newroot(base + "/demo");
    writefile(base + "/demo/project.tavel",
              "project demo 1.0 Demo\napp demo\n"
              "dist x {%apps t/* t/*/* t/.* t/*/.* {t/{*\"*,*'*,*\\\\*}} {t/*[[]*} t/?/*/* t/*/*/*/*}\n");
    project::loadinfo();
    char buf[PATH_MAX];
    Setup s{project::root(), ::realpath(project::root().c_str(), buf) ? buf : "", project::root() + "/t"};
    return s;
}

bool GoodName(const std::string& rel) {
    if (rel.empty() || rel.size() > 1000 || rel[0] == '/' || rel.back() == '/') return false;
    for (const auto& part : split(rel, '/'))
        if (part.empty() || part == "." || part == ".." || part.size() > 200) return false;
    return true;
}

// Whether `dir` is a directory whose real path lies inside the tree.
bool InsideTree(const Setup& s, const fs::path& dir) {
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf) == nullptr) return false;
    std::string real = buf, tree = s.real_root + "/t";
    return real == tree || starts_with(real, tree + "/");
}

// Records of the input, separated by NUL bytes: the first byte says what to
// make, the rest names it below t/ (a "/" in it makes directories on the way).
// Links come last, and only into directories of the tree itself, so that
// nothing is ever made through one.
void Build(const Setup& s, const std::string& bytes) {
    std::error_code ec;
    fs::remove_all(s.tree, ec);
    fs::create_directories(s.tree, ec);
    std::vector<std::pair<int, std::string>> links;
    int made = 0;
    for (const auto& record : split(bytes, '\0')) {
        if (record.size() < 2 || ++made > 40) continue;
        std::string rel = record.substr(1);
        if (!GoodName(rel)) continue;
        int kind = static_cast<unsigned char>(record[0]) % 5;
        fs::path path = fs::path(s.tree) / rel;
        if (kind >= 2) {
            links.emplace_back(kind, rel);
            continue;
        }
        fs::create_directories(path.parent_path(), ec);
        if (kind == 1) {
            fs::create_directories(path, ec);
            continue;
        }
        // Fails where a directory of that name is there already.
        std::ofstream(path) << record;
    }
    for (const auto& [kind, rel] : links) {
        fs::path path = fs::path(s.tree) / rel;
        if (!InsideTree(s, path.parent_path())) continue;
        if (kind == 2) fs::create_symlink(rel.substr(0, rel.size() / 2), path, ec);  // inside, or nowhere
        if (kind == 3) fs::create_symlink("/", path, ec);                            // out of the tree
        if (kind == 4) fs::create_symlink(".", path, ec);                            // a loop
    }
}

void Check(const Setup& s, const dist::FileMap& map) {
    std::set<std::string> paths;
    StringList names;
    for (const auto& [path, file] : map) {
        if (!paths.insert(path).second || !GoodName(path)) std::abort();
        if (file != s.root + "/" + path) std::abort();
        if (!is_regular_file(file)) continue;  // a built application may be missing
        char buf[PATH_MAX];
        if (::realpath(file.c_str(), buf) == nullptr || !starts_with(buf, s.real_root + "/")) std::abort();
        names.push_back("demo/" + path);
    }
    StringList sorted = names;
    tcl::dictionary_sort(sorted);
    std::sort(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    if (names != sorted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Setup s = Prepare();
    Build(s, std::string(reinterpret_cast<const char*>(data), size));
    try {
        Check(s, dist::filemap("x"));
    } catch (const Error& e) {
        if (!e.is(tier::k_fatal) ||
            !starts_with(e.message(), "Distribution pattern reaches outside the project tree: "))
            std::abort();
    }
    return 0;
}
