#include "support/tcl_glob.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "support/tcl.hpp"

namespace tcl {

namespace {

std::string JoinName(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The entries of directory `dir` that the pattern part `part` matches, as
// Tcl's glob matches them there: by Tcl's reading of each name, names that
// begin with a dot left out; with `types` "d" (or "f") only directories (or
// regular files), links followed.  Appends their paths to `out`, each with the
// name's own bytes.  False when `dir` exists but cannot be read.
bool MatchIn(const std::string& dir, const std::string& part, const std::string& types, std::vector<std::string>& out) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!string_match(part, system_name(name))) continue;
        std::string path = JoinName(dir, name);
        if (!types.empty()) {
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0) continue;
            if (types == "d" ? !S_ISDIR(target.st_mode) : !S_ISREG(target.st_mode)) continue;
        }
        out.push_back(std::move(path));
    }
    ::closedir(d);
    return true;
}

// glob for the common case without an interpreter: patterns relative to `dir`
// of plain names and wildcards (no braces, no backslashes, no part with a
// wildcard that begins with a dot), matched directory by directory as Tcl's
// glob matches them, with each name's own bytes kept.  nullopt for every other
// case and for a directory that cannot be read: the glob command answers
// those, with its own message.
std::optional<std::vector<std::string>> DirectGlob(const std::string& dir, const std::vector<std::string>& patterns,
                                                   const std::string& types) {
    if (dir.empty() || dir.front() == '~' || (types != "" && types != "f" && types != "d")) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& pattern : patterns) {
        if (pattern.empty() || pattern.front() == '/' || pattern.find_first_of("{}~\\") != std::string::npos ||
            pattern.find("//") != std::string::npos || pattern.back() == '/')
            return std::nullopt;
        std::vector<std::string> parts;
        for (size_t start = 0, end; start <= pattern.size(); start = end + 1) {
            end = pattern.find('/', start);
            if (end == std::string::npos) end = pattern.size();
            parts.push_back(pattern.substr(start, end - start));
        }
        const std::string& last = parts.back();
        if (last.find_first_of("*?[") == std::string::npos) return std::nullopt;
        // Plain leading parts are joined as Tcl joins them.
        size_t first_wild = 0;
        while (parts[first_wild].find_first_of("*?[") == std::string::npos) ++first_wild;
        std::string where = dir;
        if (first_wild > 0) {
            std::string head = parts[0];
            for (size_t i = 1; i < first_wild; ++i) head += "/" + parts[i];
            where = join_path(dir, head);
        }
        std::vector<std::string> at{where};
        for (size_t i = first_wild; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            bool wild = part.find_first_of("*?[") != std::string::npos;
            if (wild && part.front() == '.') return std::nullopt;
            std::vector<std::string> next;
            for (const auto& d : at) {
                if (!wild)
                    next.push_back(JoinName(d, part));
                else if (!MatchIn(d, part, i + 1 == parts.size() ? types : "d", next))
                    return std::nullopt;
            }
            at.swap(next);
        }
        out.insert(out.end(), at.begin(), at.end());
    }
    return out;
}

bool Ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Tcl reads file names in the system encoding: a name that is not in it (a
// byte that is no UTF-8, in a UTF-8 locale) reaches the program as the
// characters that Tcl made of its bytes, and that no longer leads to the
// file.  The paths on disk that a path from Tcl stands for: itself when it is
// ASCII, else each way of reading its components that are not ASCII from the
// names in their directories, as Tcl reads those.
class NativeNames {
public:
    std::vector<std::string> of(const std::string& path) {
        if (Ascii(path)) return {path};
        std::vector<std::string> paths{path[0] == '/' ? "/" : ""};
        for (std::size_t start = 0, end; start < path.size(); start = end + 1) {
            end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            std::string part = path.substr(start, end - start);
            if (part.empty()) continue;
            std::vector<std::string> next;
            for (const auto& at : paths) {
                if (Ascii(part)) {
                    next.push_back(Join(at, part));
                    continue;
                }
                for (const auto& [native, read] : Listing(at))
                    if (read == part) next.push_back(Join(at, native));
            }
            paths.swap(next);
        }
        std::vector<std::string> found;
        for (const auto& p : paths) {
            struct stat st {};
            if (::lstat(p.c_str(), &st) == 0) found.push_back(p);
        }
        return found;
    }

private:
    static std::string Join(const std::string& dir, const std::string& name) {
        return dir.empty() ? name : dir == "/" ? "/" + name : dir + "/" + name;
    }

    // The names in `dir` that are not ASCII, each with the form Tcl reads.
    const std::vector<std::pair<std::string, std::string>>& Listing(const std::string& dir) {
        auto it = listings_.find(dir);
        if (it != listings_.end()) return it->second;
        std::vector<std::pair<std::string, std::string>> names;
        if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
            while (struct dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (Ascii(name)) continue;
                names.emplace_back(name, system_name(name));
            }
            ::closedir(d);
        }
        return listings_.emplace(dir, std::move(names)).first->second;
    }

    std::map<std::string, std::vector<std::pair<std::string, std::string>>> listings_;
};

// Glob's matches with each one that is not ASCII turned into the paths on
// disk it stands for (see NativeNames); ASCII ones stay as they are.
std::vector<std::string> OnDisk(std::vector<std::string> matches) {
    if (std::all_of(matches.begin(), matches.end(), [](const std::string& m) { return Ascii(m); })) return matches;
    NativeNames names;
    std::set<std::string> done;
    std::vector<std::string> out;
    for (auto& m : matches) {
        if (Ascii(m)) {
            out.push_back(std::move(m));
            continue;
        }
        // One name as Tcl reads it for several files: all came with its first.
        if (!done.insert(m).second) continue;
        for (auto& native : names.of(m)) out.push_back(std::move(native));
    }
    return out;
}

}  // namespace

std::vector<std::string> glob(const std::string& dir, const std::vector<std::string>& patterns,
                              const std::string& types) {
    if (patterns.empty()) return {};
    if (auto direct = DirectGlob(dir, patterns, types)) return std::move(*direct);
    std::vector<std::string> words{"glob", "-nocomplain"};
    if (!types.empty()) {
        words.push_back("-types");
        words.push_back(types);
    }
    if (!dir.empty()) {
        words.push_back("-directory");
        words.push_back(dir);
    }
    words.push_back("--");
    words.insert(words.end(), patterns.begin(), patterns.end());
    return OnDisk(split(host().call(words)));
}

}  // namespace tcl
