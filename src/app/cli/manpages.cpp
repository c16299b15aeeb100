/*
 * Builds the manual page tavel(1) as one string of roff source, from fixed text and from what the
 * tool registry says of each tool. The fixed text lies in three blocks, and tavel_1 sets the
 * generated parts between them: the title line, the short list of tools after the first block, the
 * TOOLS section after the second and the BUGS section after the third. Each piece has to end with
 * a newline, because roff knows a macro only at the start of a line. Plain text from the registry
 * passes through the roff helpers, while the fixed blocks are roff already and are appended
 * untouched.
 */
#include "app/cli/manpages.hpp"

#include "app/cli/self_info.hpp"
#include "app/registry/tool.hpp"
#include "support/roff.hpp"
#include "support/text.hpp"

namespace manpages {

namespace {

// The requests .nh and .ad l turn off hyphenation and justification, so that option names and
// commands are not broken or stretched. The NAME line keeps the form "name \- description", which
// whatis and apropos index. In a raw string the backslashes reach roff as written: \- prints a
// minus sign that can be copied into a shell, where a bare "-" may come out as a hyphen. A closing
// parenthesis directly followed by a double quote would end the literal, so the text must not hold
// that pair. The block ends with "The tools are:" because tavel_1 appends the list right after it.
const char* const k_head = R"(.nh
.ad l
.SH NAME
tavel \- project automation for Tcl and Tcl/Tk projects
.SH SYNOPSIS
.B tavel
.RB [ \-verbose ]
.I tool
.RI [ arg ...]
.br
.B tavel
.RB [ \-verbose ]
.I script
.RI [ arg ...]
.br
.B tavel \-\-help
.RI [ topic ]
.br
.B tavel \-\-version
.SH DESCRIPTION
.B tavel
is a tool for working with Tcl projects.
A project tree is a directory whose root holds the project file
.B project.tavel
(see
.BR tavel (5)),
with the subdirectories
.B bin
(application loader scripts and built executables),
.B lib
(one directory per Tcl package),
.B test
(one test suite per package),
.B docs
(documents and man pages) and
.B .tavel
(tavel's work area: logs and built package archives).
.PP
.B tavel
finds the project root from the current directory, reads the project's
metadata from the project file, keeps the project's package loader files and
its generated project\-information package
.B tavelinfo
in step with that metadata, and offers a set of subcommands, called tools.
Tools that work on a project run only inside a project tree; the others run
anywhere.
All output goes to standard output, and every successful command ends its
output with one empty line.
.PP
The tools are:
)";

// What this says has to follow tavel_main, which turns a leading --help, -h or --version into the
// tool's name, also after -verbose: "tavel -verbose --help" runs help with more output. A later -h
// counts only as the single argument of a tool other than run, so "tavel test -h" shows help, but
// "tavel test -h x" hands both words to the tool. Macros such as .BR and .BI join their arguments
// without blanks, so a blank that is to be printed stands inside quotes: "tavel help " followed by
// tool gives "tavel help tool", not "tavel helptool".
const char* const k_options = R"(.SH OPTIONS
Global options come before the tool or script; after it, every word is
an argument of the tool or script.
.TP
.B \-verbose
Print more: for example,
.B "tavel \-verbose test"
shows the full output of every test suite as it runs.
After the tool the word is the tool's:
.B "tavel test \-verbose bps"
hands tcltest's own
.B \-verbose
option to the suite of every target and shows what they print.
.TP
.BR \-\-help ", " \-h
Does what
.B "tavel help"
does: with no further argument it lists the tools, and followed by a topic
it shows that tool's usage line and help text.
.TP
.B \-\-version
Does what
.B "tavel version"
does.
.PP
After a tool,
.B \-h
or
.B \-\-help
as its only argument shows the tool's help, as
.BI "tavel help " tool
does, and does nothing else; the arguments of
.B "tavel run"
and of a user script are theirs and are passed on.
)";

// Several statements here repeat by hand what the code decides, so a change there needs one here.
// The statuses 0, 1, 2 and 70 are the constants of the exit_status namespace, and exit_status_of
// picks among them or takes the number an exit error carries, from 1 to 255. That a file wins over
// a tool of the same name, and a directory does not, follows from tavel_main testing for a regular
// file before it asks for a tool. In FILES, .TQ adds a further label to the entry begun by .TP, so
// the three completion scripts share one description.
const char* const k_tail = R"(.SH USER SCRIPTS
A file named in place of a tool is a user script:
.B tavel
runs it with the Tcl shell in the context of the project's code base, so that
the script can
.B "package require"
any of the project's packages.
An existing file wins over a tool of the same name; a directory does not count.
.PP
.RS 3
.nf
$ tavel myfile.tcl args....
.fi
.RE
.PP
User scripts run only in a project tree.
Before the script runs, the project file is read and the generated files are
brought up to date, as for every tool that needs a project tree.
The script runs in the current directory with
.B TCLLIBPATH
set to the project's
.B lib
directory; the remaining arguments are passed to it unchanged, and its input
and output are the console's.
If it cannot be started, or ends with a non\-zero status,
.B tavel
prints an empty line and
.BI "Error while running " file ": " reason
and ends with exit status 1.
.SH CONFIGURATION
The per\-user configuration names helper programs and basekits explicitly,
for when tavel would not find them or would find the wrong ones.
Each parameter is empty by default, which means that the program is searched
for; a value is used exactly as written.
Change them with
.BR "tavel config set" ;
.B "tavel config list"
shows them.
.TP
.B helper.basekit.tcl
the basekit (prefix runtime) for applications without a graphical interface
.TP
.B helper.basekit.tk
the basekit for applications that use Tk
.TP
.B helper.tclapp
the
.B tclapp
application wrapper
.TP
.B helper.tclsh
the Tcl shell; without it (and without
.BR project.tclsh ),
tavel looks for
.BR tclsh ,
.B tclsh9.0
and
.B tclsh8.6
on the search path and takes the first whose Tcl satisfies the project's
.B "require Tcl"
line (the first found, when the project states none or none satisfies it);
.B "tavel env"
shows which shell a project gets and why
.TP
.B helper.teacup
the
.B teacup
package manager
.TP
.B helper.teapot\-pkg
the
.B teapot\-pkg
package generator; without one,
.B "tavel build"
writes a library's package archive itself
.TP
.B helper.tkcon
the
.B tkcon
console
.TP
.B package.sources
a Tcl list of local directories that hold package archives (as
.B "tavel build lib"
writes them) and package directories (each with its
.BR pkgIndex.tcl );
when no
.B teacup
is found, tavel's built\-in package manager looks there first for the packages that
.B "tavel deps update"
installs, then on the Tcl shell's own package path.
Installing a package runs its
.B pkgIndex.tcl
and loads it, as using it would, so these directories must hold trusted packages
.PP
These parameters are per user, kept in
.B tavel.config
in the per\-user data directory;
.B "tavel config"
works anywhere.
One parameter belongs to a project tree instead, kept in the tree's
.B .tavel/tavel.config
and known only inside the tree:
.TP
.B project.tclsh
the Tcl shell of this project, before
.BR helper.tclsh :
a name, looked for on the search path, or a path, taken from the project
root.
A program inside the project tree is not used: the tree may be someone
else's, and tavel runs no program of it as its shell
.SH ENVIRONMENT
.TP
.B TAVEL_APP_DATA
The per\-user data directory, which holds
.BR tavel.config ,
the basekit cache
.BR basekits/ ,
the local teapot repository
.B teapot/
and the teapot repair scripts.
When it is unset or empty, the directory is
.B .tavel
in the home directory.
.TP
.B TAVEL_TEST_JOBS
The number of test suites run at once by
.BR "tavel test" ;
the core count when unset.
.TP
.B TAVEL_TEST_REPORT
A file to which every run of the test suites
.RB ( "tavel test" ,
.BR "tavel build all" )
writes a JUnit XML report, as
.B "tavel test \-\-junit"
.I file
does; a relative name is taken from the current directory.
No report is written when it is unset or empty.
.TP
.B TAVEL_JUNIT_FLAVOR
The attributes of the JUnit XML report, as
.B "tavel test \-\-junit\-flavor"
sets them:
.B xunit
(the default) keeps to the JUnit schema of Jenkins' xUnit plugin;
.B gitlab
adds the test file of each case, which GitLab links to.
.TP
.B TAVEL_TEST_TIMEOUT
The seconds that the Tcl shell of each test suite may run, as
.B "tavel test \-\-timeout"
sets them: a shell that runs longer is ended with the processes it started,
and the test that was running is reported as an error.
No limit when it is unset, empty or 0.
.TP
.B TAVEL_PACKAGE_TIMEOUT
The time limit, in seconds, of each package check: looking up and loading one
package to learn what it needs (when
.B "tavel deps update"
installs it, and when
.B "tavel build"
wraps it without
.BR tclapp ),
or reading one installed copy's
.BR pkgIndex.tcl .
A check that takes longer stops the run with an error that names the package
and the limit, and nothing it started keeps running.
The same limit holds for asking a Tcl shell its version: a shell that does not
answer within it counts as one whose version is unknown.
60 when unset or empty.
.TP
.B DISPLAY
The X display on which packages that load Tk are loaded to learn what they
need.
Without one, tavel starts a virtual X server of its own for them
.RB ( Xvfb ,
from Debian's
.B xvfb
package, on a free display that only that run can use) and stops it when they
are done, so that a build packs the same packages with a display and without.
With neither a display nor
.BR Xvfb ,
the update or the build stops with an error that names each such package.
.TP
.B TAVEL_BASEKIT_DIR
The directory of tavel's own basekits, a Tcl and a Tcl/Tk runtime for the
current platform.
.B "tavel build"
takes one when no basekit is configured and none lies beside the Tcl shell
or in the basekit cache: on Linux, one built for the host's glibc or an
older one (glibc runs what was linked against an older version), the newest
Tcl that the project requires first, then the newest glibc;
.B "tavel basekit"
lists them but never removes them.
When it is unset or empty, the directory is
.B lib/tavel/basekits/
of the installation (beside its
.B bin
directory).
.TP
.B TCLLIBPATH
Set by
.B tavel
for the programs that run the project's code (user scripts, tests,
.B "tavel run"
and
.BR "tavel shell" )
to the project's
.B lib
directory, so that they find the project's packages first; when no
.B teacup
is found, tavel's own teapot follows it.
.TP
.B PATH
Searched for
.BR tclsh ,
.BR tkcon ,
.BR teacup ,
.B tclapp
and
.B teapot\-pkg
unless the configuration names them (see
.BR "tavel help config" ;
.B "tavel env"
shows what was found).
.TP
.B HOME
The home directory: the default place of the per\-user data directory, and
the directory that
.B "tavel install"
installs applications into (its
.B bin
subdirectory).
.TP
.B SOURCE_DATE_EPOCH
When set, the time stamp of every entry of the distribution archives that
.B "tavel dist"
writes, and of the library archives and applications that
.B "tavel build"
writes without
.B teapot\-pkg
or
.BR tclapp ,
so that equal trees give equal archives.
.SH JSON OUTPUT
.B "tavel info \-json"
and
.B "tavel env \-json"
(or
.BR \-\-json )
print the facts of their tables as one JSON object on standard output, and
nothing else.
.B "tavel info \-json"
has the fields
.BR project ,
.BR version ,
.BR description ,
.BR homepage ,
.BR root ,
.B applications
(each with
.BR name ,
.B exetype
and
.BR gui ),
.BR provides ,
.B requires
(each with
.BR name ,
.B version
and
.BR local ),
.B distributions
(each with
.B name
and
.BR patterns )
and
.BR warnings ,
the warnings that the tables would follow, one text each.
.B "tavel env \-json"
has the fields
.B version
(tavel's),
.BR os ,
.BR platform ,
.B teapot
(the local teapot's directory),
.B helpers
and
.B package_manager
.RB ( teacup
or
.BR built\-in ).
Each helper has a
.BR name ,
a
.B path
and a
.B version
(null where there is none),
.B found
(true when the path is a file on disk),
.B configured
(true when the configuration names its path) and
.BR code ,
the code column of the table as a list of words:
.B missing
for its
.BR ! ,
.B configured
for its
.BR + .
.SH EXIT STATUS
A CI job can tell these apart:
.TP
.B 0
The command succeeded.
.TP
.B 1
A failure of the project or its environment, with its message: an error in the
project file, a build or release step that stopped (missing dependencies of
.B "tavel build all"
included), failed tests of
.BR "tavel test" ,
a failing user script, a tool used outside a project tree.
.TP
.B 2
A mistake in the command line, with its message: wrong arguments, an unknown tool,
subcommand or option, a name that the project does not declare, an unknown help
topic.
.TP
.B 70
A fault of
.B tavel
itself: the report that begins with
.BR "Unexpected error:" .
Please report it.
.PP
.B "tavel run"
ends with the application's own exit status when the application fails, and
with 128 plus the signal's number when a signal kills it, as shells do.
.SH FILES
.TP
.IB root /project.tavel
The project file, which also marks the root of the project tree; see
.BR tavel (5).
.TP
.IB root /.tavel/
tavel's work area of a project: build logs
.RI build_ app .log
and the built package archives in
.BR teapot/ .
.TP
.IB root /lib/tavelinfo/
The generated project\-information package of a project with an application.
.TP
.B $TAVEL_APP_DATA/tavel.config
The per\-user configuration, changed with
.BR "tavel config" ;
.B ~/.tavel/tavel.config
when
.B TAVEL_APP_DATA
is unset.
.TP
.B $TAVEL_APP_DATA/temp/
What tavel keeps between runs to save work:
.B versions.cache
holds the versions that the Tcl shell and
.B teacup
reported, each kept while the program's file stays unchanged (never for a
program that is a script), and forgotten by
.BR "tavel env reset" ;
.B projects.cache
holds what unchanged project files declared.
Both are only shortcuts: removing them costs a little time, nothing else.
.TP
.B $TAVEL_APP_DATA/basekits/
The per\-user cache of basekits, managed with
.BR "tavel basekit" .
.TP
.B $TAVEL_APP_DATA/teapot/
The local teapot repository that
.B "tavel teapot fix"
creates.
When no
.B teacup
is found, tavel's built\-in package manager keeps the installed packages there,
one directory per installed package directory with its
.BR pkgIndex.tcl ,
and every Tcl shell that tavel starts finds them; a plain
.B tclsh
finds them with the directory on
.BR TCLLIBPATH .
The first install
.RB ( "tavel deps update" ,
.BR "tavel install lib" )
creates it.
Every package that a directory's
.B pkgIndex.tcl
declares counts as installed (tcllib's
.B struct
directory provides
.BR struct::list ,
.B struct::set
and more); removing one of them removes the whole directory, and the other
packages it provides go with it, each named.
The index
.B packages.index
and the lock
.B .lock
are tavel's own: a link there is never written through, and anything but a
regular file there is refused.
.TP
.IB prefix /lib/tavel/basekits/
tavel's own basekits; see
.BR TAVEL_BASEKIT_DIR .
.TP
.B ~/bin/
Where
.B "tavel install app"
installs the built applications.
.TP
.B /usr/share/bash\-completion/completions/tavel
.TQ
.B /usr/share/zsh/vendor\-completions/_tavel
.TQ
.B /usr/share/fish/vendor_completions.d/tavel.fish
The completion of tool names, help topics, subcommands, test targets,
document targets and the names that the project file declares, for bash, zsh
and fish.
.SH SEE ALSO
.BR tavel (5),
.BR tclsh (1),
.BR tkcon (1),
.BR tcltest (n)
)";

// Makes one macro argument of a text with blanks: unquoted, "tavel 1.0" would reach .TH as two
// arguments and push "User Commands" out of its place. Nothing inside is escaped, so the text must
// hold no double quote of its own, which would end the argument early.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Assembles the page strictly from top to bottom, so the order of the statements is the order of
// the sections. The date goes into the title line as given, with no check and no look at the clock
// here; the caller decides its form and can repeat it to get the same title line again. The tools
// must be registered before the call, since with an empty registry both the list and the TOOLS
// section would come out with their surrounding text and no entries.
std::string tavel_1(const std::string& date) {
    std::string version = self_info::k_version;
    // The title macro has to be the first one of the page: it sets up the header and footer that
    // the other man macros rely on, and k_head's .nh and .ad must come after it to stay in force.
    // Its arguments are, in order, the title, the section, the date, the source with tavel's
    // version, and the name of the manual.
    std::string out =
        ".TH TAVEL 1 " + Quoted(date) + " " + Quoted("tavel " + version) + " " + Quoted("User Commands") + "\n";
    out += k_head;
    // The first of two passes over the registry gives one line of summary per tool. With .TP 10
    // the next line, the name in bold, becomes a label at the margin, and the description is set
    // beside it, indented by 10. The description is plain text and is escaped, while the name goes
    // in as it stands, so a tool's name must hold nothing that roff would interpret.
    for (const auto& name : tool::names()) {
        out += ".TP 10\n.B " + name + "\n" + roff::escape(tool::description(name)) + "\n";
    }
    // The .PP ends the indentation of the last tool's entry; without it the closing sentence would
    // run on as part of that tool's description.
    out +=
        ".PP\nUse\n.B \"tavel help\"\nfor the same list, and\n.BI \"tavel help \" tool\n"
        "to see more about any tool.\n";
    out += k_options;

    out += ".SH TOOLS\n";
    // The second pass uses the same names as the first, so a tool that is registered gets both its
    // summary and its own subsection without any change here.
    for (const auto& name : tool::names()) {
        out += ".SS " + name + "\n";
        // Blanks at the end of the usage line would end up inside the bold text, so they are
        // dropped one by one: "tavel x  " becomes "tavel x". The test for an empty string comes
        // first because back() may not be called on one, which matters for a usage line made only
        // of blanks.
        std::string usage = tool::usage(name);
        while (!usage.empty() && usage.back() == ' ') usage.pop_back();
        // The bold is set with \fB and \fR in the line itself rather than with .B, since a macro
        // would split the usage line into arguments and swallow double quotes in it. Starting with
        // an escape also keeps the text off the start of the line, where roff would take a dot for
        // a request. The .br puts the description on a line of its own; roff would otherwise fill
        // both into one paragraph.
        out += ".PP\n\\fB" + roff::escape(usage) + "\\fR\n.br\n" + roff::escape(tool::description(name)) + "\n";
        // This is the same answer that tavel_main uses to decide whether to prepare the project
        // before the tool runs. The .br keeps the note from being joined to the description above
        // it.
        if (tool::needstree(name)) out += ".br\nRuns only in a project tree.\n";
        // The choice hangs on the literal name, so a renamed help tool would fall into the other
        // branch. The text written here is roff already, with its own font changes, and therefore
        // goes through neither escape nor from_text.
        if (name == "help") {
            // Its help text only says that it has none: the topic "help" prints
            // the tool list.
            out +=
                ".PP\nWithout a topic, or with the topic \\fBhelp\\fR, lists the tools; with the name of\n"
                "a tool, shows the tool's usage line and help text, as in this section.\n";
        } else {
            // The help text is plain text with a layout of its own, so it is converted as a whole
            // instead of only being escaped; outdent works on it first. No newline is added after
            // it, unlike after the descriptions, so the converted text has to end with one, or the
            // next .SS would be printed in the middle of a line.
            out += roff::from_text(outdent(tool::help_text(name)));
        }
    }

    out += k_tail;
    // This section is written here and not in k_tail because the address comes from self_info.
    // Between .UR and .UE there is no link text, so the address itself is shown, and the dot given
    // to .UE is printed right behind it with no blank between.
    out += ".SH BUGS\nPlease submit bug reports to the issue tracker at the home page,\n.UR " +
           std::string(self_info::k_homepage) + "\n.UE .\n";
    return out;
}

}  // namespace manpages
