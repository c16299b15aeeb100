#include "app/teapot.hpp"

#include <unistd.h>

#include <cctype>

#include "app/env.hpp"
#include "app/teacup.hpp"
#include "support/os.hpp"
#include "support/text.hpp"

namespace teapot {

namespace {

// The path of a `teacup link info` line that matches ^$label\s+(.+)$, or ""
// when the line does not.
std::string LabelledPath(const std::string& line, const std::string& label) {
    if (!starts_with(line, label)) return {};
    size_t start = label.size();
    size_t end = start;
    while (end < line.size() && std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    if (end == start) return {};
    // (.+) needs one character: the greedy blanks give their last one back.
    if (end == line.size()) return end - start >= 2 ? line.substr(end - 1) : std::string();
    return line.substr(end);
}

// True when `teacup link info $asked` names a path equal to `expected`.
bool Reports(const std::string& asked, const std::string& label, const std::string& expected) {
    for (const auto& line : split(teacup::link({"info", asked}), '\n')) {
        std::string path = LabelledPath(line, label);
        if (!path.empty() && !expected.empty() && os::pathequal(path, expected)) return true;
    }
    return false;
}

}  // namespace

std::string tavelpath() { return os::normalize(env::appdata({"teapot"})); }

bool writable() {
    std::string path = env::pathof("teapot");
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

bool islinked(Link direction) {
    if (direction == Link::teapot2shell) return Reports(env::pathof("teapot"), "Shell", env::pathto("tclsh"));
    return Reports(env::pathto("tclsh"), "Repository", env::pathof("teapot"));
}

bool ok() { return writable() && islinked(Link::teapot2shell) && islinked(Link::shell2teapot); }

}  // namespace teapot
