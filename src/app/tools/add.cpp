// The add tool: adds a library package or an application to an existing
// project, writing the element's files and declaring it in project.tavel.
#include <algorithm>
#include <filesystem>

#include "app/project/project.hpp"
#include "app/project/projectfile.hpp"
#include "app/project/tavelinfo.hpp"
#include "app/registry/elements.hpp"
#include "app/registry/tool.hpp"
#include "app/tools/tools.hpp"
#include "app/trees/apptree.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"

namespace {

const char* const k_help = R"(
        The "tavel add" tool adds a library package or an application to
        the project: it writes the new element's files into the project
        tree and declares it in project.tavel, appending one line to the
        file and leaving the rest as it is.  Enter "tavel add" with no
        arguments for a list of the elements it can add.

        tavel add package <name>
            Adds the library package <name>: its package index, loader
            and code in <root>/lib/<name>, its test suite in
            <root>/test/<name>, and "provide <name>" in project.tavel.

        tavel add app <name>
            Adds the application <name>: its loader <root>/bin/<name>.tcl,
            its man page <root>/docs/man1/<name>.manpage, its package
            app_<name> with its test suite, and "app <name>" in
            project.tavel.

        The name must be made of letters, digits and underscores.  Nothing
        is written when the project already declares the name or has files
        where the new ones would go.
    )";

void ListElements() {
    print("Tavel can add the following project elements:");
    print("");
    print("");
    auto row = [](const std::string& type, const std::string& args) { print("  " + pad(type, 8) + " " + args); };
    row("Element", "Arguments");
    row("--------", "---------------------------------");
    for (const auto& name : element::addable_names()) row(name, element::get(name).usage);
    print("");
    print(outdent(R"(
        To add one, enter "tavel add <element> <name>" in the
        project tree.
    )"));
}

// True when `meta` declares `name` with `statement`.
bool Declares(const project::Metadata& meta, const std::string& statement, const std::string& name) {
    if (statement == "provide") return contains(meta.provides(), name);
    TAVEL_ASSERT(statement == "app");
    return meta.app(name) != nullptr;
}

// Anything at the path counts, even a dangling link.
bool Taken(const std::string& rel) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(project::root({rel}), ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

// All or nothing: what an addition wrote is taken back unless it is kept, so
// that a write that fails half way (a link, a file where a directory goes, a
// directory that cannot be written) leaves the tree as it was and the same
// command works once the cause is mended.  The element's paths were free
// before (Taken), and so were the directories above them that are missing
// now; only what lies inside the tree is removed.
class Rollback {
public:
    explicit Rollback(const StringList& rels) {
        for (const auto& rel : rels) {
            paths_.push_back(project::root({rel}));
            for (std::string dir = file_dirname(rel); !dir.empty() && dir != "."; dir = file_dirname(dir)) {
                std::string abs = project::root({dir});
                if (!Taken(dir) && !contains(dirs_, abs)) dirs_.push_back(abs);
                if (dir.find('/') == std::string::npos) break;
            }
        }
        // Deepest first, so that each is empty when its turn comes.
        std::sort(dirs_.begin(), dirs_.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;
    ~Rollback() {
        if (kept_) return;
        const std::string top = RealPath(project::root());
        std::error_code ec;
        for (const auto& path : paths_) {
            std::string parent = RealPath(file_dirname(path));
            if (!parent.empty() && (parent == top || starts_with(parent, top + "/")))
                std::filesystem::remove_all(path, ec);
        }
        for (const auto& dir : dirs_) std::filesystem::remove(dir, ec);  // only when empty
    }
    void keep() { kept_ = true; }

private:
    static std::string RealPath(const std::string& path) {
        std::error_code ec;
        std::filesystem::path real = std::filesystem::canonical(path, ec);
        return ec ? std::string() : real.string();
    }

    StringList paths_;
    StringList dirs_;
    bool kept_ = false;
};

// The project file with `line` appended as a statement of its own, in the
// file's own line ends; nothing else of it changes.
std::string Appended(const std::string& text, const std::string& line) {
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string out = text;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    return out + line + eol;
}

std::string UnknownElement(const std::string& kind) {
    return outdent(R"(
        Tavel cannot add a project element called ")" +
                   kind + R"(".
        Enter "tavel add" without any other arguments to see
        the elements it can add.
    )");
}

// Adds the element `kind` named by `args`, their number checked.
void AddElement(const std::string& kind, const StringList& args) {
    const element::Record rec = element::get(kind);
    const std::string what = kind == "app" ? "application" : kind;

    const std::string& name = args[0];
    apptree::check_name("name", name);
    if (!apptree::plain_name(name)) {
        fatal(outdent(R"(
            The name ")" +
                      name + R"(" cannot be used for a new )" + what + R"(:
            its package, Tcl variables and man page need a name of letters,
            digits and underscores only, at most 200 of them.
        )"));
    }
    // The project-information package is tavel's to write.
    if (kind == "package" && name == "tavelinfo") {
        fatal("The package name \"tavelinfo\" is taken by the generated project-information package.");
    }
    const std::string& statement = rec.addition.statement;
    if (Declares(project::meta(), statement, name)) {
        fatal("The project already declares \"" + statement + " " + name + "\" in " + project::k_project_file + ".");
    }
    for (const auto& rel : rec.addition.paths(name)) {
        if (Taken(rel)) fatal("Cannot add the " + what + " \"" + name + "\": " + rel + " already exists.");
    }

    // The new statement must be read as one: a last line continued with a
    // backslash would swallow it.
    const std::string file = project::root({project::k_project_file});
    const std::string text = Appended(readbytes(file), statement + " " + name);
    if (!Declares(project::parse(lf_lines(text)), statement, name)) {
        fatal("Cannot append \"" + statement + " " + name + "\" to " + project::k_project_file +
              ": its last line goes on into the next.");
    }

    print("Adding the " + what + " \"" + name + "\" to the project at " + project::root() + "/...");
    {
        Rollback undo(rec.addition.paths(name));
        WriteConfinement confined(project::root(), "the project tree");
        fatal_on({tier::k_posix}, "Cannot add the " + what + " \"" + name + "\": ", [&] {
            element::generate(kind, {name});
            writefile(file, text);
        });
        undo.keep();
    }
    // The generated files follow the project file as it is now.
    project::reload();
    project::tavelinfo_save();
}

// The subcommands are the elements that can be added, each with the
// arguments its record names.
void Execute(const StringList& args) {
    tool::Subcommands subcommands{.tool = "add", .bare = ListElements, .unknown = UnknownElement};
    for (const auto& kind : element::addable_names()) {
        const element::Record rec = element::get(kind);
        StringList usage;
        for (const auto& word : split(rec.usage, ' ')) usage.push_back("<" + word + ">");
        subcommands.table.push_back(
            {.name = kind, .arity = rec.arity, .usage = join(usage, " "), .run = [kind](const StringList& rest) {
                 AddElement(kind, rest);
             }});
    }
    tool::dispatch(subcommands, args);
}

}  // namespace

void tools::define_add() {
    tool::define("add",
                 {.description = "Add packages and applications to the project",
                  .arity = Arity::at_least(0),
                  .usage = "<element> <name>",
                  .needstree = true},
                 k_help, Execute);
}
