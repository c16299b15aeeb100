#include "app/project/sync.hpp"

#include <unordered_set>

#include "app/project/project.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

std::optional<TagSplit> tagsplit(const std::string& tag, const std::string& text) {
    const std::string begin = "# -tavel-" + tag + "-begin";
    const std::string end = "# -tavel-" + tag + "-end";
    // Most files hold no such block: no need to take them apart to see that.
    if (text.find(begin) == std::string::npos) return std::nullopt;
    enum { Before, During, After } state = Before;
    TagSplit parts;
    for (auto& line : split(text, '\n')) {
        switch (state) {
            case Before:
                if (starts_with(line, begin)) state = During;
                parts.before.push_back(std::move(line));
                break;
            case During:
                if (starts_with(line, end)) {
                    state = After;
                    parts.after.push_back(std::move(line));
                } else {
                    parts.block.push_back(std::move(line));
                }
                break;
            case After: parts.after.push_back(std::move(line)); break;
        }
    }
    if (parts.after.empty()) return std::nullopt;
    return parts;
}

namespace {

// Where the first complete block of `tag` lies in `text`, found without taking
// the text apart: the begin line ends at `head_end` (its line feed), the
// block's lines fill [body, tail) with the line feed after each, and the end
// line starts at `tail`.
struct BlockAt {
    size_t head_end;
    size_t body;
    size_t tail;
};

// The start of the first line at or after the line start `from` that begins
// with `prefix`.
size_t LineStarting(const std::string& text, const std::string& prefix, size_t from) {
    for (size_t pos = from;;) {
        if (text.compare(pos, prefix.size(), prefix) == 0) return pos;
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return std::string::npos;
        pos = nl + 1;
    }
}

std::optional<BlockAt> FindBlock(const std::string& tag, const std::string& text) {
    size_t begin = LineStarting(text, "# -tavel-" + tag + "-begin", 0);
    if (begin == std::string::npos) return std::nullopt;
    size_t head_end = text.find('\n', begin);
    if (head_end == std::string::npos) return std::nullopt;
    size_t tail = LineStarting(text, "# -tavel-" + tag + "-end", head_end + 1);
    if (tail == std::string::npos) return std::nullopt;
    return BlockAt{head_end, head_end + 1, tail};
}

// The lines of the block, without their line feeds.
StringList BlockLines(const std::string& text, const BlockAt& at) {
    if (at.tail == at.body) return {};
    return split(text.substr(at.body, at.tail - 1 - at.body), '\n');
}

// `text` with the block's lines replaced by `lines` (none: an empty block).
std::string Rebuild(const std::string& text, const BlockAt& at, const std::string& lines, bool empty) {
    return text.substr(0, at.body) + (empty ? std::string() : lines + "\n") + text.substr(at.tail);
}

}  // namespace

std::string tagreplace(const std::string& tag, const std::string& text, const std::string& newblock) {
    auto at = FindBlock(tag, text);
    if (!at) return text;
    return Rebuild(text, *at, newblock, false);
}

namespace loaderfiles {

namespace {

// A package name as one word of a generated Tcl command: a directory name may
// hold blanks, brackets or dollars, which must stay part of the name.  A plain
// name comes out as it is.
std::string Word(const std::string& name) { return tcl::element(name); }

// Writes `text` when it differs from what was read, so that a file is not
// rewritten for its line ends alone.
void Save(const std::string& path, const std::string& old_text, const std::string& text) {
    if (text != old_text) writefile(path, text);
}

void UpdateLoader(const std::string& app) {
    std::string path = project::app_loader(app);
    if (!is_regular_file(path)) return;
    std::string ver = project::require_version("Tcl");
    std::string old_text = readfile(path);
    std::string text = tagreplace("tcl", old_text, "package require Tcl " + ver);
    text = tagreplace("tk", text, "package require Tk " + ver);
    Save(path, old_text, text);
}

void UpdateIndex(const std::string& dir, const std::string& package) {
    std::string path = file_join(dir, "pkgIndex.tcl");
    if (!is_regular_file(path)) return;
    std::string old_text = readfile(path);
    Save(path, old_text,
         tagreplace("ifneeded", old_text,
                    "package ifneeded " + Word(package) + " " + project::version() +
                        " [list source -encoding utf-8 [file join $dir pkgModules.tcl]]"));
}

// The third word of a require line; nothing when the line is no proper Tcl
// list, which is left for Tcl itself to complain about.
std::optional<std::string> RequiredName(const std::string& line) {
    try {
        StringList words = tcl::split(line);
        return words.size() > 2 ? words[2] : std::string();
    } catch (const Error&) {
        return std::nullopt;
    }
}

StringList RequireBlock(const std::string& path, const StringList& block, StringList* printed) {
    auto say = [printed](const std::string& line) {
        print(line);
        if (printed) printed->push_back(line);
    };
    StringList lines;
    for (const auto& line : block) {
        if (!tcl::string_match("package require *", tighten(line))) {
            lines.push_back(line);
            continue;
        }
        std::optional<std::string> word = RequiredName(line);
        if (!word) {
            lines.push_back(line);
            continue;
        }
        const std::string& name = *word;
        const project::Require* req = name.empty() ? nullptr : project::meta().require(name);
        if (req) {
            lines.push_back("package require " + Word(name) + " " + req->version);
        } else if (!name.empty() && is_directory(project::root({"lib", name}))) {
            lines.push_back("package require " + Word(name) + " " + project::version());
        } else {
            lines.push_back(line);
            say("Warning: " + path + " ");
            say("requires package \"" + name + "\", but \"" + name + "\" is");
            say("not required in project.tavel.");
            say("");
        }
    }
    return lines;
}

void UpdateModules(const std::string& dir, const std::string& package, StringList* printed) {
    std::string path = file_join(dir, "pkgModules.tcl");
    if (!is_regular_file(path)) return;
    std::string old_text = readfile(path);
    std::string text = tagreplace("provide", old_text, "package provide " + Word(package) + " " + project::version());
    if (auto at = FindBlock("require", text)) {
        // An empty block must stay empty, not gain a blank line.
        StringList lines = RequireBlock(path, BlockLines(text, *at), printed);
        text = Rebuild(text, *at, join(lines, "\n"), lines.empty());
    }
    Save(path, old_text, text);
}

}  // namespace

void update(StringList* printed) {
    for (const auto& app : project::meta().apps()) UpdateLoader(app.name);
    for (const auto& dir : project::globdirs({"lib", "*"})) {
        std::string package = file_tail(dir);
        UpdateIndex(dir, package);
        UpdateModules(dir, package, printed);
    }
}

}  // namespace loaderfiles
