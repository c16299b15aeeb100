#include "app/packages/teapot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "app/packages/env.hpp"
#include "app/packages/repository.hpp"
#include "app/packages/teacup.hpp"
#include "support/os.hpp"
#include "support/tcl.hpp"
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

// A value for a POSIX shell: in single quotes, each ' written as '\''.
std::string ShellQuoted(const std::string& value) {
    std::string quoted(1, '\'');
    quoted += replace_all(value, "'", "'\\''");
    quoted += '\'';
    return quoted;
}

// A value for cmd: in double quotes, % doubled so that it expands nothing, and
// a quote doubled so that it cannot end the quoted text.
std::string CmdQuoted(const std::string& value) {
    std::string quoted(1, '"');
    quoted += replace_all(replace_all(value, "%", "%%"), "\"", "\"\"");
    quoted += '"';
    return quoted;
}

}  // namespace

std::string tavelpath() { return repository::path(); }

bool writable() {
    std::string path = teacup::default_teapot();
    // A teapot is a directory: a file in its place takes no package.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

bool islinked(Link direction) {
    if (direction == Link::teapot2shell) return Reports(teacup::default_teapot(), "Shell", env::pathto("tclsh"));
    return Reports(env::pathto("tclsh"), "Repository", teacup::default_teapot());
}

bool ok() { return writable() && islinked(Link::teapot2shell) && islinked(Link::shell2teapot); }

bool uncreated() {
    if (!env::pathto("teacup").empty()) return false;
    struct stat st {};
    return ::lstat(tavelpath().c_str(), &st) != 0 && errno == ENOENT;
}

std::string bash_script(const RepairValues& v) {
    // The OS X index cache escapes its blank for an unquoted shell word;
    // quoted, the blank is plain.
    std::string indexcache = replace_all(v.indexcache, "\\ ", " ");
    std::string teacup = ShellQuoted(v.teacup), teapot = ShellQuoted(v.teapot), user = ShellQuoted(v.user);
    return teacup + " default " + teapot + "\n" + teacup + " link make " + teapot + " " + ShellQuoted(v.tclsh) + "\n" +
           "chown -R " + user + " " + ShellQuoted(indexcache) + "\n" + "chown -R " + user + " " + teapot + "\n";
}

std::string batch_file(const RepairValues& v) {
    std::string teacup = CmdQuoted(v.teacup), teapot = CmdQuoted(v.teapot);
    return teacup + " default " + teapot + "\n" + teacup + " link make " + teapot + " " + CmdQuoted(v.tclsh) + "\n";
}

std::string shell_setup(const StringList& dirs, const std::string& flavor) {
    std::string list;
    for (const auto& dir : dirs) list += " " + tcl::element(dir);
    if (flavor == "windows") return "set \"TCLLIBPATH=%TCLLIBPATH%" + replace_all(list, "%", "%%") + "\"";
    // The old value in double quotes; the new part as it is where nothing in
    // it means anything to the shell, else in single quotes.
    bool plain = list.find_first_of("\"$`\\'!") == std::string::npos;
    return "export TCLLIBPATH=\"$TCLLIBPATH" + (plain ? list + "\"" : "\"" + ShellQuoted(list));
}

}  // namespace teapot
