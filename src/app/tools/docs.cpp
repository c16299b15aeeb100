// The docs tool: formats the project's documents and man pages.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "app/project/project.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "docs/macro.hpp"
#include "docs/manpage.hpp"
#include "docs/taveldoc.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"

namespace {

// Two lines end in a blank; keep them.
const char* const k_help = R"(
        The "tavel docs" tool formats the project's taveldoc(5) and 
        manpage(5) documentation.

        By default, the tool formats all *.taveldoc documents found in 
        <root>/docs/ and it subdirectories, and all *.manpage documents
        in <root>/docs/man*/.  If <target> is given, it may be one of the following:

        * A man page directory name, e.g., "mann", to format all man pages
          in the directory.

        * "docs", to format all *.taveldoc documents found in <root>/docs.

        * The name of a subdirectory of "docs", e.g., "mysubdir", to format
          all *.taveldoc documents found in <root>/docs/mysubdir.

        * The name of a taveldoc(5) file.

        Tavel supports four man page sections out of the box:

        man1   - Section (1): Applications
        man5   - Section (5): File Formats
        mann   - Section (n): Tcl Packages
        mani   - Section (i): Tcl Interfaces

        Additional sections can be defined "TBD".
    )";

// The failures of a document that the processor reports as ordinary errors:
// a macro that the text ends inside, and blocks left open or closed twice.
bool DocumentMistake(const Error& e) {
    if (e.is(tier::k_syntax)) return true;
    if (!e.is(tier::k_none)) return false;
    for (const char* start : {"Error in reading macro at line ", "The following context", "The macros popped "})
        if (starts_with(e.message(), start)) return true;
    return false;
}

// A failure of the document `m` was formatting as its author reads it: the
// processor's message, then the file and the place in it, line and column
// counted from 1, and the macro meant when the name of an unknown one is
// close to one there is.
std::string DocumentReport(const Error& e, Macro& m) {
    const std::string& msg = e.message();
    std::string file = m.document();
    const std::string top = project::root() + "/";
    if (starts_with(file, top)) file = file.substr(top.size());
    if (file.empty()) return msg;
    std::string report = msg;
    while (!report.empty() && report.back() == '\n') report.pop_back();
    report += "\n    in " + file;
    // "Error in macro at line 2, column 0:": the column counts from 0 there.
    const std::string line_mark = " at line ", col_mark = ", column ";
    size_t at = msg.find(line_mark), comma = msg.find(col_mark), colon = msg.find(":\n");
    if (starts_with(msg, "Error in ") && at != std::string::npos && comma != std::string::npos &&
        colon != std::string::npos && at < comma && comma < colon) {
        std::string line = msg.substr(at + line_mark.size(), comma - at - line_mark.size());
        std::string col = msg.substr(comma + col_mark.size(), colon - comma - col_mark.size());
        bool digits = !line.empty() && !col.empty() && line.size() < 10 && col.size() < 10 &&
                      line.find_first_not_of("0123456789") == std::string::npos &&
                      col.find_first_not_of("0123456789") == std::string::npos;
        if (digits) report += ":" + line + ":" + std::to_string(std::stoi(col) + 1);
    }
    if (starts_with(msg, "Error in reading macro")) {
        return report +
               "\nThe macro that begins there has no end: check its braces, brackets and quotes\n"
               "and its closing \">\"; a \"<\" of the text is written <lb>.";
    }
    // The first failing macro's message: "--> invalid command name \"sectoin\"".
    const std::string unknown = "\n--> invalid command name \"";
    size_t name_at = msg.find(unknown);
    if (name_at != std::string::npos) {
        size_t start = name_at + unknown.size();
        size_t end = msg.find('\n', start);
        std::string rest = msg.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!rest.empty() && rest.back() == '"') {
            rest.pop_back();
            // The document's interpreter is still there: its commands are the macros.
            StringList names;
            try {
                names = tcl::split(m.eval("info commands"));
            } catch (const Error&) {
                // No names, no suggestion.
            }
            std::string hint = did_you_mean(rest, names);
            if (!hint.empty()) report += "\n" + hint;
        }
    }
    return report;
}

// Formats with `m`; a mistake in a document or a file that cannot be read or
// written comes out as FATAL.
void Formatting(Macro& m, const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& e) {
        if (e.is(tier::k_posix)) fatal(e.message());
        if (!DocumentMistake(e)) throw;
        fatal(DocumentReport(e, m));
    }
}

// The prefix of links from a document to the man page directories: the way
// up from the document's directory to <root>/docs.
std::string ManRoot(const std::string& docfile) {
    std::string dir = os::normalize(file_dirname(docfile));
    std::string docs = project::root({"docs"});
    if (dir == docs) return ".";
    if (!starts_with(dir, docs + "/")) fatal("Document file \"" + docfile + "\" is not in the project document tree.");
    StringList ups;
    for (const auto& part : split(dir.substr(docs.size() + 1), '/'))
        if (!part.empty()) ups.push_back("..");
    return join(ups, "/");
}

std::string RealPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec ? std::string() : real.string();
}

bool Inside(const std::string& real, const std::string& top) {
    return !real.empty() && (real == top || starts_with(real, top == "/" ? top : top + "/"));
}

void FormatDocuments(const StringList& docs) {
    std::string header = project::name() + " " + project::version() + " -- " + project::description();
    const std::string project_top = RealPath(project::root());
    for (const auto& doc : docs) {
        print("Writing " + file_rootname(doc) + ".html");
        // Documents are read from the project tree only; one named on the
        // command line may lie elsewhere, and the user is told so.
        if (!Inside(RealPath(doc), project_top)) fatal("Document file \"" + doc + "\" lies outside the project tree.");
        std::string manroot = ManRoot(doc);
        Formatting(taveldoc::processor(), [&] {
            taveldoc::format(doc, {"-header", header, "-version", project::version(), "-manroot", manroot});
        });
    }
}

// True, with a warning, when `path` is a link that leads out of `top` (a
// real path).
bool LeadsOut(const std::string& path, const std::string& top) {
    if (link_target(path).empty()) return false;
    if (Inside(RealPath(path), top)) return false;
    print("Warning: skipped link \"" + path + "\": it leads out of the documentation tree");
    return true;
}

// The documents of `dir`, less those that are links out of the project tree
// (`project_top`, its real path).  A document linked to a file elsewhere in
// the project is formatted where the link is, its page beside the link.
StringList DocumentsIn(const std::string& dir, const std::string& project_top) {
    StringList out;
    for (const auto& f : tcl::glob(dir, {"*.taveldoc"}, "f")) {
        std::string path = os::normalize(f);
        if (!LeadsOut(path, project_top)) out.push_back(path);
    }
    return out;
}

// The directories of one scan of <root>/docs.  A tree may be someone else's
// clone: a link may lead back to a directory already scanned (a cycle) or out
// of the docs tree (to / at worst), so each directory is entered once, by
// device and inode, and never through a link that leaves the tree.
class DocsScan {
public:
    DocsScan() : top_(RealPath(project::root({"docs"}))), project_(RealPath(project::root())) {}

    // The real path of the project tree, which documents may not leave.
    const std::string& project_top() const { return project_; }

    // True when the scan may enter `dir`; a link that it may not enter is named
    // in a warning.
    bool enter(const std::string& dir) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return false;
        bool link = !link_target(dir).empty();
        if (LeadsOut(dir, top_)) return false;
        if (!seen_.insert({st.st_dev, st.st_ino}).second) {
            if (link) print("Warning: skipped link \"" + dir + "\": it leads back to a directory already scanned");
            return false;
        }
        return true;
    }

private:
    std::string top_;
    std::string project_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

// Depth first: a directory's own documents, then those of each subdirectory.
void CollectDocuments(const std::string& dir, DocsScan& scan, StringList& out) {
    for (const auto& f : DocumentsIn(dir, scan.project_top())) out.push_back(f);
    for (const auto& sub : tcl::glob(dir, {"*"}, "d")) {
        std::string path = os::normalize(sub);
        if (scan.enter(path)) CollectDocuments(path, scan, out);
    }
}

void FormatAllDocuments() {
    StringList docs;
    DocsScan scan;
    std::string top = project::root({"docs"});
    if (scan.enter(top)) CollectDocuments(top, scan, docs);
    if (!docs.empty()) FormatDocuments(docs);
}

void FormatDocumentsIn(const std::string& dir) {
    DocsScan scan;
    if (!scan.enter(dir)) return;
    StringList docs = DocumentsIn(dir, scan.project_top());
    if (docs.empty()) {
        print("Warning: no documents to format in " + dir);
        return;
    }
    FormatDocuments(docs);
}

void FormatManDir(const std::string& dir) {
    Formatting(manpage::processor(), [&] {
        manpage::format(dir, {"-header", project::header(), "-version", project::version()});
    });
}

void FormatAllManDirs() {
    DocsScan scan;
    for (const auto& dir : tcl::glob(project::root({"docs"}), {"man*"}, "d")) {
        std::string path = os::normalize(dir);
        if (scan.enter(path)) FormatManDir(path);
    }
}

// The names of the directories in <root>/docs that `pattern` matches, sorted.
StringList DocsDirectories(const std::string& pattern) {
    StringList names;
    for (const auto& dir : tcl::glob(project::root({"docs"}), {pattern}, "d")) names.push_back(file_tail(dir));
    std::sort(names.begin(), names.end());
    return names;
}

void Execute(const StringList& args) {
    // Documents read files of their own project only.
    taveldoc::processor().set_file_root(project::root());
    manpage::processor().set_file_root(project::root());
    // Pages are written beside their sources, and only inside the tree.
    WriteConfinement confined(project::root(), "the project tree");
    std::string target = args.empty() ? "" : args[0];
    if (target.empty()) {
        FormatAllDocuments();
        FormatAllManDirs();
    } else if (is_regular_file(target)) {
        FormatDocuments({os::normalize(target)});
    } else if (starts_with(target, "man")) {
        std::string dir = project::root({"docs", target});
        if (!is_directory(dir)) {
            usage_error("There is no man page directory called \"" + target + "\"." +
                        valid_names_note(target, DocsDirectories("man*"), "the project's man page directories"));
        }
        DocsScan scan;
        if (scan.enter(dir)) FormatManDir(dir);
    } else if (target == "docs") {
        FormatDocumentsIn(project::root({"docs"}));
    } else if (is_directory(project::root({"docs", target}))) {
        FormatDocumentsIn(project::root({"docs", target}));
    } else {
        StringList targets{"docs"};
        for (const auto& dir : DocsDirectories("*")) targets.push_back(dir);
        usage_error("Unrecognized document target: \"" + target + "\"" +
                    valid_names_note(target, targets, "the document targets"));
    }
}

}  // namespace

void tools::define_docs() {
    tool::define("docs",
                 {.description = "Formats project documentation.",
                  .arity = Arity{0, 1},
                  .usage = "?<target>?",
                  .needstree = true},
                 k_help, Execute);
}
