// The docs tool: formats the project's documents and man pages.
#include "app/project.hpp"
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "docs/manpage.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "docs/taveldoc.hpp"
#include "support/tcl.hpp"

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

// A failing macro is the author's mistake: show it as such.
template <typename Work>
void AsFatal(Work work) {
    try {
        work();
    } catch (const Error& e) {
        if (e.is("SYNTAX")) fatal(e.message());
        throw;
    }
}

// The prefix of links from a document to the man page directories: the way
// up from the document's directory to <root>/docs.
std::string ManRoot(const std::string& docfile) {
    std::string dir = os::normalize(file_dirname(docfile));
    std::string docs = project::root({"docs"});
    if (dir == docs) return ".";
    if (!starts_with(dir, docs + "/"))
        fatal("Document file \"" + docfile + "\" is not in the project document tree.");
    StringList ups;
    for (const auto& part : split(dir.substr(docs.size() + 1), '/'))
        if (!part.empty()) ups.push_back("..");
    return join(ups, "/");
}

void FormatDocuments(const StringList& docs) {
    std::string header = project::name() + " " + project::version() + " -- " + project::description();
    for (const auto& doc : docs) {
        print("Writing " + file_rootname(doc) + ".html");
        std::string manroot = ManRoot(doc);
        AsFatal([&] {
            taveldoc::format(doc, {"-header", header, "-version", project::version(), "-manroot", manroot});
        });
    }
}

StringList DocumentsIn(const std::string& dir) {
    StringList out;
    for (const auto& f : tcl::glob(dir, {"*.taveldoc"}, "f")) out.push_back(os::normalize(f));
    return out;
}

// Depth first: a directory's own documents, then those of each subdirectory.
void CollectDocuments(const std::string& dir, StringList& out) {
    for (const auto& f : DocumentsIn(dir)) out.push_back(f);
    for (const auto& sub : tcl::glob(dir, {"*"}, "d")) CollectDocuments(os::normalize(sub), out);
}

void FormatAllDocuments() {
    StringList docs;
    CollectDocuments(project::root({"docs"}), docs);
    if (!docs.empty()) FormatDocuments(docs);
}

void FormatDocumentsIn(const std::string& dir) {
    StringList docs = DocumentsIn(dir);
    if (docs.empty()) {
        print("Warning: no documents to format in " + dir);
        return;
    }
    FormatDocuments(docs);
}

void FormatManDir(const std::string& dir) {
    AsFatal([&] { manpage::format(dir, {"-header", project::header(), "-version", project::version()}); });
}

void FormatAllManDirs() {
    for (const auto& dir : tcl::glob(project::root({"docs"}), {"man*"}, "d")) FormatManDir(os::normalize(dir));
}

void Execute(const StringList& args) {
    std::string target = args.empty() ? "" : args[0];
    if (target.empty()) {
        FormatAllDocuments();
        FormatAllManDirs();
    } else if (is_regular_file(target)) {
        FormatDocuments({os::normalize(target)});
    } else if (starts_with(target, "man")) {
        std::string dir = project::root({"docs", target});
        if (!is_directory(dir)) fatal("There is no man page directory called \"" + target + "\".");
        FormatManDir(dir);
    } else if (target == "docs") {
        FormatDocumentsIn(project::root({"docs"}));
    } else if (is_directory(project::root({"docs", target}))) {
        FormatDocumentsIn(project::root({"docs", target}));
    } else {
        fatal("Unrecognized document target: \"" + target + "\"");
    }
}

}  // namespace

void tools::define_docs() {
    tool::define("docs",
                 {.description = "Formats project documentation.",
                  .arity = Arity{0, 1},
                  .usage = "?<target>?",
                  .needstree = true}, k_help, Execute);
}
