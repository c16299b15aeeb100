// The command shell: the tool list, help topics, version, and the errors of
// the main routine.
#include "harness.hpp"

namespace {

const std::string k_tool_list = R"(
tavel help ?<topic>?
----------------------------------------------------------------------
tavel is a tool for working with Tcl projects.  It has
the following subcommands:

add      - Add packages and applications to the project
basekit  - Basekit Manager
build    - Build applications and libraries
config   - Tavel configuration tool.
deps     - Manages external dependencies
dist     - Build distribution .zip files
docs     - Formats project documentation.
env      - Describes the development environment.
help     - Displays this help.
info     - Displays the project metadata to the console.
install  - Install applications and libraries
new      - Create new project trees
replace  - Global text replacement across files.
run      - Runs the primary application.
shell    - Opens a shell console on the project code.
teapot   - Manages local teapot repository.
test     - Executes the project test suite.
version  - Displays the Tavel tool's version to the console.

In addition, you can use 'tavel' to execute Tcl scripts in
the context of the project's code base (i.e., with access to
the project's packages):

   $ tavel myfile.tcl args....

Use 'tavel help <topic>' to see more about any tool.
)";

const std::string k_rule(70, '-');

}  // namespace

using ShellTest = CliTest;

TEST_F(ShellTest, ToolListWithAndWithoutVerbose) {
    for (const StringList& args : {StringList{}, StringList{"help"}, StringList{"help", "help"}}) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, 0);
        // "tavel" alone prints no final empty line; a tool run does.
        EXPECT_EQ(r.out, args.empty() ? k_tool_list : k_tool_list + "\n");
    }
    RunResult v = tavel({"-verbose", "help"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, k_tool_list + "\n");
}

TEST_F(ShellTest, HelpTopicShowsUsageRuleAndText) {
    RunResult r = tavel({"help", "version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\ntavel version \n" + k_rule +
                         "\nThe \"tavel version\" tool displays the Tavel application's version\n"
                         "to the console in human-readable form.\n\n");
}

// Each tool's topic: an empty line, the usage line, the rule, the help text
// moved to the left margin, and the final empty line.  Several lines end in
// blanks; they are part of the texts.
TEST_F(ShellTest, HelpTopicsOfEveryTool) {
    struct Case {
        std::string tool;
        std::string usage;
        std::string help;
    };
    const Case cases[] = {
        {"add", "tavel add <element> <name>", R"(The "tavel add" tool adds a library package or an application to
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
where the new ones would go.)"},
        {"basekit", "tavel basekit ?<subcommand>? ?<name>...?", R"(Tavel builds standalone executables by appending the project's code
to a "basekit", a single-file Tcl interpreter.  Basekits for the
current platform usually come with the Tcl distribution; alternatively,
they can be specified using 'tavel config'.

This command manages basekits for other platforms, which can be used
to build your apps for those platforms from your current development
environment.  See the help for 'tavel build' for details on how to do
so.  These basekits are referred to as "foreign basekits".

tavel basekit
    Lists all available basekits for other platforms and the 
    configured Tcl version (see 'tavel env'), and indicates 
    whether they are on the local disk or at teapot.activestate.com.

tavel basekit get <name> <version> <platform>
    Retrieves the stated basekit(s) from teapot.activestate.com and
    saves it locally.  The arguments can contain wildcards; all
    matching basekits are retrieved.

tavel basekit remove <name> <version> <platform>
    Removes the specific basekit(s) from the local cache. 
    The arguments can contain wildcards; all matching basekits 
    are removed.)"},
        {"build", "tavel build ?subcommand? ?<args>...?", R"(The "tavel build" tool builds the project's applications and 
provided libraries, as listed in the project.tavel file.  By
default, all applications and libraries are built.

tavel build
    Build all libraries and applications for the current platform.

tavel build app ?<name>...?
    Build all of the applications.  Optionally, build the named
    applications.

tavel build lib ?<name>...?
    Build all of the libraries.  Optionally, build the named libraries.

tavel build all
    Performs all build related tasks for the current platform, halting
    on error:

    * Verifies all external depencies.
    * Runs all tests
    * Formats all documentation
    * Builds all library .zip files
    * Builds all executables
    * Builds all distributions

    This is the command you use when you are ready to cut a release.

tavel build for <platform> ?-version <version>? ?-threads yes|no?
    Builds the project's standalone executables for the named platform.
    By default, Tavel will choose the newest threaded basekits for the platform.
    Use the options to select particular basekits.

    To see the available basekits, use

       tavel basekit list -source local

    Use 'tavel basekit get' to acquire additional basekits from 
    teapot.activestate.com.

    This command assumes that 'tavel build all' has been performed
    successfully; thus, it performs only these tasks:

    * Builds the project's standalone executables for the given platform.
    * Builds any "%platform"-based distribution sets for the given platform.

    NOTE: An application can only be built "cross-platform" when the
    application's code is pure-Tcl.  Tavel can pull binary external
    dependencies from teapot.activestate.com, but cannot cross-compile
    locally-built binary extensions.)"},
        {"config", "tavel config <subcommand> ?<arg>...?", R"(The "tavel config" tool sets and queries Tavel's configuration
parameters.  See the config(5) man page for a description of
each of the parameters.

The "tavel config" tool has several subcommands:

tavel config list ?<pattern>?
    List configuration parameters and their values.  If pattern is
    given, it's a [string match] pattern; the list will include only
    parameters whose names match the pattern.

tavel config get <name>
    Prints the value of the named parameter.

tavel config set <name> <value>
    Sets the value of the named parameter.

tavel config reset
    Resets all configuration parameters to their default values.

Besides the paths of the helper programs (helper.*), one parameter
tells tavel's built-in package manager, which keeps the packages when
no teacup is found, where to look for them:

package.sources
    A Tcl list of local directories holding package archives (as
    "tavel build lib" writes them) and package directories (each with
    its pkgIndex.tcl).  "tavel deps update" looks there first, then on
    the Tcl shell's own package path.  For example:
        tavel config set package.sources {~/tcl/packages /opt/tcl/lib})"},
        {"deps", "tavel deps ?<subcommand>? ?<name>...?", R"(Tavel installs the project's 'require''d packages into a local
teapot repository (see 'tavel help teapot').  Once installed, they 
are available for use during development, and are included in 
built applications.

Called with no arguments, "tavel deps" lists the project's 
required packages and indicates whether each is available in the
local teapot.

tavel deps update ?<name>...?
    Attempts to install all missing dependencies.  Optionally, 
    one or more package names can be specified explicitly.

tavel deps refresh ?<name>...?
    Attempts to remove and re-install all dependencies.  Optionally,
    one or more package names can be specified explicitly.)"},
        {"dist", "tavel dist ?<name>?", R"(The "tavel dist" tool builds distribution .zip files based on the
distributions defined in the project's project.tavel file.  See
tavel(5) for the details on how to define a distribution.

tavel dist ?<name>?
    By default, builds all of the distribution files.  Optionally,
    builds the named distribution.)"},
        {"docs", "tavel docs ?<target>?", R"(The "tavel docs" tool formats the project's taveldoc(5) and 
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

Additional sections can be defined "TBD".)"},
        {"env", "tavel env ?reset?", R"(The "tavel env" tool displays information about the development
environment as seen by Tavel: the tclsh and other tools it is using,
whether or not it can find them, and how it found them.

tavel env reset
    Tavel keeps the versions that the tclsh and teacup report, so
    that it need not ask an unchanged program again.  This forgets
    them, then displays the environment with every version asked
    afresh.  (A tclsh or teacup that is a script is asked every
    time anyway: what it runs may change while it stays the same.))"},
        {"info", "tavel info ", R"(The "tavel info" tool displays the project's metadata to the console 
in human-readable form.)"},
        {"install", "tavel install ?app|lib? ?<name>...?", R"(The "tavel install" tool installs the project's applications and 
provided libraries for use on the local system.  Applications are
installed into the user's ~/bin directory, and libraries are installed
into the local teapot repository.

By default, all applications and libraries listed in project.tavel 
are installed.

tavel install app ?<name>...?
    Install all applications.  Optionally, install the named
    applications.

tavel install lib ?<name>...?
    Install all libraries.  Optionally, install the named libraries.

"tavel install" will output warnings for apps or libs that haven't
been built.

NOTE: "tavel install" doesn't build anything.  To ensure you're 
installing the latest code, do a "tavel build" first.)"},
        {"new", "tavel new <template> <arg>...", R"(The "tavel new" tool creates new project trees customized for
particular purposes.  Enter "tavel new" with no arguments
for a list of available tree templates, and "tavel new <template>"
for a description of that template and its arguments.)"},
        {"replace", "tavel replace <target> <subtext> <file> ?<file>...?", R"(The "tavel replace" tool looks for the target text in the named files,
and replaces it with the substitution text, saving the old content to
backup files.  E.g.,

    $ tavel replace Fred George *.tcl

replaces all occurrences of "Fred" with "George" in the .tcl files
in the current directory.

NOTE: "tavel replace" is not tied to the project tree; it can be used
with any text files.)"},
        {"run", "tavel run ?<arg>...?", R"(The "tavel run" executes the project's primary application (if any),
passing it the command-line arguments.  For projects that define
more than one application, the primary application is the first to
appear 

To run arbitrary scripts in the context of the project's code base,
just pass the script to 'tavel' as its first argument, e.g.,

    $ tavel myscript.tcl 1 2 3

The executed script should be able to "package require" any of the
project's packages.)"},
        {"shell", "tavel shell ", R"(The "tavel shell" tool opens a Tkcon console window on the code in
the project tree, allowing interactive testing.

If the project defines an application, the application's loader
script is loaded.)"},
        {"teapot", "tavel teapot ?<subcommand>?", R"(The local teapot repository is where the require'd packages listed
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
    As a convenience, this lists the contents of the local teapot.)"},
        {"test", "tavel test ?<target> ?<module>?? ?<options>...?", R"(The "tavel test" tool executes the project Tcltest test suite.  By 
default, "tavel test" runs the test suites for all subdirectories of
<root>/test.  

tavel test
    Runs all test subdirectories, summarizing the results.  To see
    the full output, use 'tavel -verbose test'

tavel test <target> ?<options...>?
    Runs the test suite for the <target> subdirectory.

tavel test <target> <module> ?<options...>?
    Runs the tests for the specific <module> within the <target>
    subdirectory.

Any options are passed to tcltest(n).

It is assumed that the target subdirectory contains a test script
called "all_tests.test" that executes all of the other test scripts
in the subdirectory.  Note that "tavel new" and "tavel add" create 
the necessary script whenever a library package is added to the
project.

tavel test ?<target> ?<module>?? --junit <file>
    Also writes a JUnit XML report of the run to <file> for CI
    systems: one <testsuite> per target, one <testcase> per test.
    The option (or --junit=<file>) may stand anywhere among the
    arguments and is not passed to tcltest(n).  Setting
    TAVEL_TEST_REPORT to a file name writes the report of every
    run of the suites, "tavel build all" included.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        RunResult r = tavel({"help", c.tool});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "\n" + c.usage + "\n" + k_rule + "\n" + c.help + "\n\n");
    }
}

TEST_F(ShellTest, Version) {
    RunResult r = tavel({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Tavel 0.3.0: Tavel Project Automation System for Tcl/Tk\n\n"
              "Home Page: https://tavel.example.org\n\n"
              "Please submit bug reports to the issue tracker at the home page.\n\n");
}

TEST_F(ShellTest, FailuresAndTheirMessages) {
    struct Case {
        StringList args;
        std::string out;
    };
    const Case cases[] = {
        {{"help", "Version"}, "No help is available for this topic: \"Version\"\nDid you mean \"version\"?\n"},
        {{"help", "-verbose"}, "No help is available for this topic: \"-verbose\"\n"},
        {{"help", "a", "b"}, "Usage: tavel help <topic>\n"},
        {{"version", "x"}, "Usage: tavel version \n"},
        {{"replace", "a", "b"}, "Usage: tavel replace <target> <subtext> <file> ?<file>...?\n"},
        {{"env", "reset", "x"}, "Usage: tavel env ?reset?\n"},
        {{"teapot", "fix", "x"}, "Usage: tavel teapot ?<subcommand>?\n"},
        {{"info"}, "This tool can only be used in a project tree.\nSee \"tavel help\" for more information.\n"},
        {{"nosuch"}, "Unknown subcommand: \"nosuch\"\nSee 'tavel help' for a list of commands.\n"},
        {{"-verbose"}, "Unknown subcommand: \"\"\nSee 'tavel help' for a list of commands.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// The tree-bound tools are refused outside a project tree before their
// arguments are counted (config wants at least one, shell none at all).
TEST_F(ShellTest, TreeBoundToolsAreRefusedOutsideATree) {
    const StringList tree_tools{"add", "build", "config", "deps", "dist", "docs", "info",
                                "install", "run", "shell", "test"};
    for (const auto& tool : tree_tools) {
        for (const StringList& args : {StringList{tool}, StringList{tool, "a", "b", "c"}}) {
            SCOPED_TRACE(join(args, " "));
            RunResult r = tavel(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "This tool can only be used in a project tree.\n"
                             "See \"tavel help\" for more information.\n");
        }
    }
}

TEST_F(ShellTest, UnknownGlobalOptionIsAnUnexpectedErrorWithStatusOne) {
    RunResult r = tavel({"-quiet", "help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Unexpected error: Unknown option: \"-quiet\"\n(INVALID)\n\n", 0), 0u) << r.out;
}

TEST_F(ShellTest, DirectoryNamedLikeAToolIsNotAScript) {
    write("version/keep", "");
    RunResult r = tavel({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Tavel 0.3.0", 0), 0u);
}
