// The teapot tool: state, repair and contents of the local teapot.
#include "app/packages/teapot.hpp"
#include "app/packages/env.hpp"
#include "app/packages/teacup.hpp"
#include "app/registry/tool.hpp"
#include "app/settings/appdata.hpp"
#include "app/tools/tools.hpp"
#include "support/dictable.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"

namespace {

// Four lines end in a blank; keep them.
const char* const k_help = R"(
        The local teapot repository is where the require'd packages listed
        in project.tavel are installed on the user's machine.

        tavel teapot
            Displays the status of the local teapot repository.  If there 
            are problems with the configuration, it will give directions
            on how to fix them.

        tavel teapot fix
            Creates a local teapot in the user's home directory, as 
            ~/.tavel/teapot, and gives you a script to run to make it the
            default teapot.  This script usually requires "admin" 
            or "root" privilieges; on Linux or OS X, it is generally run 
            using "sudo".

        tavel teapot list
            As a convenience, this lists the contents of the local teapot.
    )";

void DisplayItem(const std::string& label, const std::string& value) { print("    " + pad(label, 10) + " " + value); }

// Where the shells that tavel starts find the teapot because tavel tells
// them (its own teapot, without teacup), the line that does the same for a
// tclsh started elsewhere.
void ShowShellSetup() {
    StringList dirs = teacup::shell_libpath();
    if (dirs.empty()) return;
    print("");
    print("Every Tcl shell that tavel starts finds the teapot's packages.  A tclsh");
    print("started outside tavel finds them too with this line in your shell's");
    print("startup file (for example ~/.profile):");
    print("    " + teapot::shell_setup(dirs, os::flavor()));
}

// What stops tavel's own teapot from being read (its index where a pipe or a
// directory is, an index it may not read), or "" when nothing does or teacup
// keeps the teapot.
std::string OwnIndexProblem(bool own) {
    if (!own || !env::pathto("teacup").empty()) return {};
    try {
        teacup::list({"--at-default"});
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

void DisplayTeapotStatus() {
    print("Teapot Status:");
    std::string location = teacup::default_teapot();
    DisplayItem("Location:", location);
    // tavel's own teapot is made by the first install: nothing to fix yet.
    if (teapot::uncreated()) {
        DisplayItem("Created?", "Not yet");
        print("");
        if (std::string why = appdata::unwritable(location); !why.empty()) {
            print("The local teapot cannot be created: " + why);
            print(appdata::writable_help());
            return;
        }
        print(outdent(R"(
            The local teapot will be created on the first install ('tavel deps
            update' or 'tavel install lib'); nothing needs to be fixed.
        )"));
        ShowShellSetup();
        return;
    }
    bool own = location == teapot::tavelpath();
    bool writable = teapot::writable();
    DisplayItem("Writable?", writable ? "Yes" : "No");
    bool teapot2shell = teapot::islinked(teapot::Link::teapot2shell);
    bool shell2teapot = teapot::islinked(teapot::Link::shell2teapot);
    bool linked = teapot2shell && shell2teapot;
    DisplayItem("Linked?", linked ? "Yes" : "No");
    if (!teapot2shell) print("      The teapot is not linked to the tclsh.");
    if (!shell2teapot) print("      The tclsh is not linked to the teapot.");
    print("");

    // A teapot whose index cannot be read takes no install and lists nothing,
    // however writable and linked it is.
    if (std::string problem = OwnIndexProblem(own); !problem.empty()) {
        print(problem);
        print("");
        print("No package can be installed into the teapot or listed from it until");
        print("this is fixed.");
        return;
    }

    if (writable && linked) {
        print(outdent(R"(
            The local teapot is writable, and is properly linked
            to the default Tcl shell.  

            Everything appears to be OK.
        )"));
        ShowShellSetup();
        return;
    }
    if (!writable) {
        print("The local teapot is not writable.");
        if (own) {
            print("You are using a teapot in your home directory;");
            print("you will need to make it writable.");
        } else {
            print("You need to create and link a teapot in your home");
            print("directory.");
        }
    } else {
        print("The local teapot is not linked to the default Tcl shell.");
    }
    print(outdent(R"(
        These problems need to be fixed.  Please execute 
        'tavel teapot fix'; it will tell you precisely what you
        need to do.
    )"));
    ShowShellSetup();
}

void ListTavelTeapot(const StringList&) {
    print("");
    teacup::Listing rows = teacup::list({"--at-default"});
    if (rows.empty()) {
        print("The teapot is empty.");
        return;
    }
    const dictable::Row labels{
        {"entity", "Entity Type"}, {"name", "Name"}, {"version", "Version"}, {"platform", "Platform"}};
    dictable::Row headers;
    for (const auto& [key, value] : rows.front())
        for (const auto& [label_key, label] : labels)
            if (key == label_key) headers.emplace_back(key, label);
    dictable::puts(rows, {.showheaders = true, .headers = headers});
}

void EmitBatchFile(const std::string& teacup, const std::string& teapot, const std::string& tclsh) {
    std::string filename = env::appdata({"fixteapot.bat"});
    print(outdent(R"(
        Tavel has created a teapot repository in your home directory.
        It needs to be linked to the tclsh you are using; and it 
        appears that this will require admin privileges.  Tavel is
        about to write a batch file that you (or someone who has
        admin privileges) can use to take care of this.

        The script is here:
            )" + filename +
                  R"(

        Run it, and then run 'tavel teapot' to check the results.
    )"));
    writefile(filename, teapot::batch_file({.teacup = teacup, .teapot = teapot, .tclsh = tclsh}));
}

void EmitBashScript(const std::string& teacup, const std::string& teapot, const std::string& tclsh) {
    std::string user = os::username();
    if (user.empty()) {
        fatal(outdent(R"(
            Tavel cannot determined your user name; none of the usual
            environment variables are set.  Please set USER to your
            user name, and try again.
        )"));
    }
    std::string filename = env::appdata({"fixteapot"});
    print(outdent(R"(
        Tavel has created a teapot repository in your home directory.
        It needs to be linked to the tclsh you are using; and it 
        appears that this will require superuser privileges.  Tavel is
        about to write a bash script that you (or someone who has
        superuser privileges) can use to take care of this.

        The script is here:
            )" + filename +
                  R"(

        Run it, and then run 'tavel teapot' to check the results.
    )"));
    writefile(filename, teapot::bash_script({.teacup = teacup,
                                             .teapot = teapot,
                                             .tclsh = tclsh,
                                             .user = user,
                                             .indexcache = env::pathof("indexcache")}));
}

void FixTavelTeapot(const StringList&) {
    // What is in the index's place is the user's: fix neither moves nor
    // removes it.
    if (std::string problem = OwnIndexProblem(teacup::default_teapot() == teapot::tavelpath()); !problem.empty())
        fatal(problem +
              "\nThe teapot cannot be fixed while its index cannot be read; see to it, and run\n'tavel teapot' again.");
    if (teapot::ok()) {
        print("Everything appears to be OK already.");
        ShowShellSetup();
        return;
    }
    std::string qpath = teapot::tavelpath();
    if (!is_directory(qpath)) {
        print("Creating " + qpath + "...");
        print(teacup::create(qpath));
        print("OK.");
    }
    std::string teacup = env::pathto("teacup");
    // Without teacup there is nothing to link: the teapot that exists now is
    // the default one, and tavel tells the shells it starts about it.
    if (teacup.empty()) {
        if (teapot::ok()) {
            print("");
            print("The teapot needs no script: tavel's built-in package manager keeps it,");
            print("and it is ready.");
            ShowShellSetup();
            return;
        }
        if (!teapot::writable())
            fatal("The local teapot " + qpath + " is not writable; make it writable, for example\nwith chmod u+w " +
                  qpath + ", and run 'tavel teapot' again.");
        fatal("No Tcl shell was found that the local teapot could serve; see 'tavel env'.");
    }
    std::string tclsh = env::pathto("tclsh");
    if (os::flavor() == "windows") {
        EmitBatchFile(teacup, qpath, tclsh);
    } else {
        EmitBashScript(teacup, qpath, tclsh);
    }
}

// Made when the tool runs, not at every start.
const tool::Subcommands& Subcommands() {
    static const tool::Subcommands table{
        .tool = "teapot",
        .table = {{.name = "fix", .arity = Arity::exactly(0), .usage = "", .run = FixTavelTeapot},
                  {.name = "list", .arity = Arity::exactly(0), .usage = "", .run = ListTavelTeapot}},
        .bare = DisplayTeapotStatus,
        .unknown = [](const std::string& word) { return "Unknown subcommand: \"tavel teapot " + word + "\""; }};
    return table;
}

void Execute(const StringList& args) { tool::dispatch(Subcommands(), args); }

}  // namespace

void tools::define_teapot() {
    tool::define("teapot",
                 {.description = "Manages local teapot repository.",
                  .arity = Arity{0, 1},
                  .usage = "?<subcommand>?",
                  .needstree = false},
                 k_help, Execute);
}
