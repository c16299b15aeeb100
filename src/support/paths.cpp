/*
 * Splits and joins paths purely as strings. Taking the tail or the directory first drops trailing
 * slashes, so a/b/ is treated as a/b. Extensions are looked for in the tail alone.
 */
#include "support/paths.hpp"

std::string file_tail(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return p;
    if (p == "/") return "";
    return p.substr(slash + 1);
}

std::string file_dirname(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    while (slash > 0 && p[slash - 1] == '/') --slash;
    // For a//b the slash run is skipped back to index 1, giving a; for //a it reaches 0, giving
    // the root.
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string file_join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        // An absolute part discards what was gathered: a, /b, c gives /b/c.
        if (part[0] == '/' || out.empty()) {
            out = part;
        } else {
            if (out.back() != '/') out += '/';
            out += part;
        }
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string file_join(const std::string& a, const std::string& b) { return file_join({a, b}); }

std::string file_extension(const std::string& path) {
    std::string tail = file_tail(path);
    // A period in a directory name does not count, and .profile is all extension.
    size_t dot = tail.rfind('.');
    if (dot == std::string::npos) return "";
    return tail.substr(dot);
}

std::string file_rootname(const std::string& path) {
    std::string ext = file_extension(path);
    return path.substr(0, path.size() - ext.size());
}
