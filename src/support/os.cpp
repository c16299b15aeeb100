#include "support/os.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace os {

std::string flavor_of(const std::string& sysname) {
    if (sysname == "Darwin") return "osx";
    if (starts_with(sysname, "Windows")) return "windows";
    return "linux";
}

std::string flavor() {
    // The system does not change while tavel runs.
    static const std::string f = [] {
        struct utsname u {};
        return ::uname(&u) != 0 ? std::string("linux") : flavor_of(u.sysname);
    }();
    return f;
}

std::vector<std::string> flavors() { return {"linux", "osx", "windows"}; }

std::string name() {
    std::string f = flavor();
    if (f == "osx") return "Mac OSX";
    if (f == "windows") return "Windows";
    return "Linux";
}

std::string exefile(const std::string& base) { return flavor() == "windows" ? base + ".exe" : base; }

std::string getenv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

void setenv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::string username() {
    for (const char* var : {"USER", "USERNAME", "LOGNAME"}) {
        std::string v = getenv(var);
        if (!v.empty()) return v;
    }
    return {};
}

std::string pwd() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return ".";
    return buf;
}

void cd(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) posix_error("change working directory to", dir, errno);
}

namespace {

// Resolves every link in an existing absolute path whose components hold no
// "." or ".."; an unresolvable path is returned unchanged.
std::string Resolve(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) return buf;
    return path;
}

// Appends the components of the absolute `path` to `parts`, taking "." and
// ".." out.  A ".." climbs from where a link in the path so far leads: the
// link's text, joined to its directory, is taken apart the same way, so that
// links and dots inside it count too, as they do for the system.  `budget`
// bounds the links followed, so that links that climb back into themselves
// end as the system's lookup would.
void RemoveDots(const std::string& path, StringList& parts, int& budget) {
    for (const auto& part : split(path, '/')) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
            continue;
        }
        if (parts.empty()) continue;
        if (budget > 0) {
            std::string target = link_target("/" + join(parts, "/"));
            if (!target.empty()) {
                --budget;
                parts.clear();
                RemoveDots(target, parts, budget);
            }
        }
        if (!parts.empty()) parts.pop_back();
    }
}

}  // namespace

std::string normalize(const std::string& input) {
    std::string path = input;
    if (path.empty()) path = ".";
    if (path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
        path = getenv("HOME") + path.substr(1);
    }
    if (path[0] != '/') path = pwd() + "/" + path;

    // "." and ".." go first, so that the last component left is the one that
    // keeps its name.
    StringList parts;
    int budget = 40;
    RemoveDots(path, parts, budget);

    std::string result = "/";
    if (parts.size() > 1) {
        // When every directory on the way exists, one lookup of them all does
        // what the walk below does a prefix at a time (each prefix looking up
        // all of its components again).
        std::string dir = "/" + join(StringList(parts.begin(), parts.end() - 1), "/");
        char buf[PATH_MAX];
        if (::realpath(dir.c_str(), buf) != nullptr) {
            std::string resolved = buf;
            return (resolved == "/" ? "" : resolved) + "/" + parts.back();
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string next = result == "/" ? "/" + parts[i] : result + "/" + parts[i];
        // The last component keeps its name even when it is a link.
        result = i + 1 == parts.size() ? next : Resolve(next);
    }
    return result;
}

std::string normalize_in(const std::string& real_dir, const std::vector<std::string>& parts) {
    auto long_way = [&] {
        StringList all{real_dir};
        all.insert(all.end(), parts.begin(), parts.end());
        return normalize(file_join(all));
    };
    StringList names;
    for (const auto& part : parts) {
        if (!part.empty() && part[0] == '/') return long_way();
        for (auto& name : split(part, '/')) {
            if (name == "." || name == "..") return long_way();
            if (!name.empty()) names.push_back(std::move(name));
        }
    }
    if (names.empty()) return real_dir;
    std::string result = real_dir == "/" ? std::string() : real_dir;
    bool missing = false;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        result += "/" + names[i];
        // Past a missing name nothing resolves, and normalize keeps the rest
        // as written; a link is resolved the long way.
        struct stat st {};
        if (!missing && ::lstat(result.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return long_way();
        } else {
            missing = true;
        }
    }
    return result + "/" + names.back();
}

std::string pathfind(const std::string& program) {
    std::string path = getenv("PATH");
    if (path.empty()) return {};
    const char sep = flavor() == "windows" ? ';' : ':';
    // A plain name is looked for as the directory, a slash and the name (the
    // system finds the same file whatever the slashes), in one buffer; only
    // the one found is joined and normalised.
    const bool plain = !program.empty() && program.find('/') == std::string::npos && program[0] != '~';
    std::string dir;
    std::string candidate;
    for (size_t at = 0; at <= path.size();) {
        size_t end = std::min(path.find(sep, at), path.size());
        dir.assign(path, at, end - at);
        if (dir.empty()) dir = ".";
        at = end + 1;
        if (plain) {
            candidate.assign(dir).append(1, '/').append(program);
        } else {
            candidate = file_join(dir, program);
        }
        if (is_regular_file(candidate)) return normalize(file_join(dir, program));
    }
    return {};
}

namespace {

std::string LinkFollowed(const std::string& path) {
    std::string target = link_target(path);
    // A dangling link counts as no link.
    if (target.empty() || !file_exists(path)) return normalize(path);
    return normalize(target);
}

}  // namespace

bool pathequal(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return LinkFollowed(a) == LinkFollowed(b);
}

void setexecutable(const std::string& path) {
    if (flavor() == "windows") return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) {
        posix_error(errno, "could not set permissions for file \"" + path + "\"");
    }
}

}  // namespace os
