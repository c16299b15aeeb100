// The shell completions, loaded from where they are installed and driven in a
// real shell the way it calls them: bash through bash-completion, as readline
// would; zsh in an interactive shell on a pseudo-terminal (zpty) with a tab
// typed after each line; fish through complete -C.  Every case is put to all
// three, so that they offer the same words.
#include "harness.hpp"

#include <algorithm>

#include "support/files.hpp"
#include "support/os.hpp"

namespace {

enum class Shell { Bash, Zsh, Fish };

const char* Name(Shell shell) { return shell == Shell::Bash ? "bash" : shell == Shell::Zsh ? "zsh" : "fish"; }

const char* const k_bash_completion = "/usr/share/bash-completion/bash_completion";

// Sets the completion variables for a command line whose cursor is at the
// end, calls the function that "complete -p tavel" names, and prints each
// command line and its sorted candidates.
const char* const k_bash_driver = R"(source /usr/share/bash-completion/bash_completion
__load_completion tavel
complete -p tavel
_comp() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local registration func
    registration=$(complete -p tavel)
    func=${registration#*-F }
    func=${func%% *}
    COMPREPLY=()
    "$func" tavel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "== $1"
    printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
)";

// Set up in the interactive zsh: the completion system with the directory of
// the completion first on fpath, and a compadd that also writes every match
// it adds to the capture file; when a completion is done, a last line says so.
const char* const k_zsh_init = R"(fpath=("$TAVEL_COMP_DIR" $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
    # Calls that only collect matches are the completion system's own.
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
        builtin compadd "$@"
        return
    fi
    local -a hits
    builtin compadd -O hits "$@"
    (( ${#hits} )) && print -rl -- "${hits[@]}" >>"$TAVEL_CAPTURE"
    builtin compadd "$@"
}
# The completion system empties comppostfuncs whenever it calls them.
_tavel_capture_done() {
    print -r -- '== done' >>"$TAVEL_CAPTURE"
    comppostfuncs=(_tavel_capture_done)
}
comppostfuncs=(_tavel_capture_done)
bindkey '^I' complete-word
# Nothing but the line: no list of the matches, no question before a long one.
setopt no_auto_list no_list_ambiguous no_auto_menu no_beep
)";

// Types each line and a tab into an interactive zsh, waits for the end of the
// completion, prints the line and the matches, and clears the line again.
const char* const k_zsh_driver = R"(zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "source ${(q)TAVEL_INIT}"
local line i chunk
for line in "$@"; do
    : >"$TAVEL_CAPTURE"
    zpty -w -n z "$line"$'\t'
    # As long as a loaded machine needs: the mark comes once the shell is
    # done, and a shell that has not answered in a minute never will.  What
    # the shell shows is read away, so that it never waits for the terminal.
    for (( i = 0; i < 1200; i++ )); do
        while zpty -r -t z chunk '?'; do :; done
        grep -qx '== done' "$TAVEL_CAPTURE" && break
        sleep 0.05
    done
    if (( i == 1200 )); then
        print -r -- "zsh gave no answer to: $line" >&2
        exit 1
    fi
    print -r -- "== $line"
    grep -vx '== done' "$TAVEL_CAPTURE"
    zpty -w -n z $'\C-u'
done
zpty -d z
)";

const StringList k_tools = {"add",  "basekit", "build", "config",  "deps", "dist",  "docs",   "env",  "help",
                            "info", "install", "new",   "replace", "run",  "shell", "teapot", "test", "version"};

const std::string k_bindir = file_dirname(TAVEL_BINARY);

StringList Sorted(StringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

struct Case {
    std::string line;
    StringList expected;
};

class CompletionTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Each shell finds the script by the command's name, as it finds an
        // installed one.
        write("comp/completions/tavel", readfile(source_path("completion/tavel")));
        write("comp/zsh/_tavel", readfile(k_bindir + "/completion/_tavel"));
        write("comp/share/fish/vendor_completions.d/tavel.fish", readfile(k_bindir + "/completion/tavel.fish"));

        write("proj/project.tavel",
              "project demo 1.0 {A demo}\n"
              "app demo\napp demo-gui -gui\nprovide demolib\n"
              "require Tcl " +
                  test_tcl_version() +
                  "\nrequire Tk 8.6\nrequire textutil::expander 1.3\n"
                  "dist install {%apps README.md}\n");
        write("proj/test/alpha/all_tests.test", "");
        write("proj/test/alpha/parser.test", "");
        write("proj/test/alpha/lexer.test", "");
        write("proj/test/alpha/notes.txt", "");
        write("proj/test/beta/all_tests.test", "");
        write("proj/test/beta/shared.test", "");
        write("proj/test/beta/parser.test", "");
        write("proj/test/.hidden/all_tests.test", "");
        write("proj/test/devtools/helpers.tcl", "");
        write("proj/test/README", "");
        write("proj/docs/guide/intro.taveldoc", "");
        write("proj/docs/man1/demo.manpage", "");
        write("proj/docs/index.taveldoc", "");
        make_directories(root() + "/proj/sub");
        write("scripts/myscript.tcl", "");
    }

    // The parameter names that "tavel config list" shows ("* name value").
    StringList ConfigNames() {
        cd(root() + "/proj");
        RunResult r = tavel({"config", "list"});
        cd(root());
        EXPECT_EQ(r.status, 0) << r.out;
        StringList names;
        for (const auto& line : split(r.out, '\n')) {
            if (line.size() < 3) continue;
            std::string rest = line.substr(2);
            names.push_back(rest.substr(0, rest.find(' ')));
        }
        // The per-user ones and, inside the tree, project.tclsh.
        EXPECT_EQ(names.size(), 9u) << r.out;
        return names;
    }

    // The shells that are there to drive.
    std::vector<Shell> Shells() {
        std::vector<Shell> shells;
        if (is_regular_file(k_bash_completion)) shells.push_back(Shell::Bash);
        for (Shell s : {Shell::Zsh, Shell::Fish})
            if (!os::pathfind(Name(s)).empty()) shells.push_back(s);
        EXPECT_EQ(shells.size(), 3u) << "bash-completion, zsh and fish are what scripts/install-deps installs";
        return shells;
    }

    // The candidates that `shell` offers for each command line, run from `dir`.
    std::vector<StringList> complete(Shell shell, const std::string& dir, const StringList& lines) {
        StringList argv{"env", "LC_ALL=C", "PATH=" + k_bindir + ":/usr/bin:/bin"};
        if (shell == Shell::Bash) {
            std::string script = k_bash_driver;
            script += "cd '" + root() + "/" + dir + "'\n";
            for (const auto& line : lines) script += "_comp '" + line + "'\n";
            write("driver.sh", script);
            argv.insert(argv.end(), {"BASH_COMPLETION_USER_DIR=" + root() + "/comp", "bash", "--norc", "-i",
                                     root() + "/driver.sh"});
        } else if (shell == Shell::Zsh) {
            write("init.zsh", k_zsh_init);
            write("driver.zsh", k_zsh_driver);
            argv.insert(argv.end(),
                        {"TAVEL_COMP_DIR=" + root() + "/comp/zsh", "TAVEL_INIT=" + root() + "/init.zsh",
                         "TAVEL_CAPTURE=" + root() + "/capture", "TERM=xterm", "zsh", "-f", root() + "/driver.zsh"});
            argv.insert(argv.end(), lines.begin(), lines.end());
        } else {
            // fish looks in vendor_completions.d under every directory of
            // XDG_DATA_DIRS, as it finds an installed completion.
            argv.insert(argv.end(), {"XDG_DATA_DIRS=" + root() + "/comp/share", "fish", "-c",
                                     "for line in $argv; echo \"== $line\"; complete -C $line; end"});
            argv.insert(argv.end(), lines.begin(), lines.end());
        }
        std::string saved = os::pwd();
        cd(root() + "/" + dir);
        RunResult r = run(argv);
        cd(saved);
        EXPECT_EQ(r.status, 0) << r.err;
        StringList out = split(r.out, '\n');
        size_t first = 0;
        if (shell == Shell::Bash) {
            EXPECT_FALSE(out.empty());
            if (out.empty()) return {};
            EXPECT_EQ(out[0], "complete -F _tavel tavel");
            first = 1;
        }
        std::vector<StringList> result;
        for (size_t i = first; i < out.size(); ++i) {
            if (starts_with(out[i], "== ")) {
                result.emplace_back();
                continue;
            }
            if (out[i].empty() || result.empty()) continue;
            // fish follows a word with a tab and its description, and
            // zsh and fish show a directory with a slash.
            std::string word = out[i].substr(0, out[i].find('\t'));
            if (word.size() > 1 && word.back() == '/') word.pop_back();
            result.back().push_back(word);
        }
        for (auto& words : result) {
            std::sort(words.begin(), words.end());
            words.erase(std::unique(words.begin(), words.end()), words.end());
        }
        EXPECT_EQ(result.size(), lines.size()) << r.out;
        return result;
    }

    // Puts every case to every shell, from `dir`.
    void check(const std::string& dir, const std::vector<Case>& cases) {
        StringList lines;
        for (const auto& c : cases) lines.push_back(c.line);
        for (Shell shell : Shells()) {
            SCOPED_TRACE(Name(shell));
            std::vector<StringList> got = complete(shell, dir, lines);
            for (size_t i = 0; i < cases.size() && i < got.size(); ++i) {
                SCOPED_TRACE(cases[i].line);
                EXPECT_EQ(got[i], Sorted(cases[i].expected));
            }
        }
    }
};

}  // namespace

TEST_F(CompletionTest, ToolNamesTopicsAndGlobalOptions) {
    const std::vector<Case> cases = {
        {"tavel ", k_tools},
        {"tavel te", {"teapot", "test"}},
        {"tavel tes", {"test"}},
        {"tavel -verbose b", {"basekit", "build"}},
        {"tavel -", {"-verbose", "--help", "-h", "--version"}},
        {"tavel help ", k_tools},
        {"tavel help ver", {"version"}},
        {"tavel --help in", {"info", "install"}},
        {"tavel help version ", {}},
    };
    check("proj/sub", cases);
}

TEST_F(CompletionTest, ScriptsAreCompletedWhereTheToolGoes) {
    const std::vector<Case> cases = {
        {"tavel my", {"myscript.tcl"}},
        {"tavel myscript.tcl ", {"myscript.tcl"}},
    };
    check("scripts", cases);
}

TEST_F(CompletionTest, TestTargetsModulesAndOptions) {
    const std::vector<Case> cases = {
        // A directory without all_tests.test is no target.
        {"tavel test ", {"alpha", "beta"}},
        {"tavel test a", {"alpha"}},
        {"tavel test alpha ", {"lexer", "parser"}},
        {"tavel test alpha -mat", {"-match"}},
        {"tavel test alpha parser -sk", {"-skip"}},
        {"tavel test alpha -file p", {"parser.test"}},
        {"tavel test alpha parser ", {}},
        // Without a target the options go to every target.
        {"tavel test -mat", {"-match"}},
        // tavel's own options beside tcltest's, and the report's flavors.
        {"tavel test --ju", {"--junit", "--junit-flavor"}},
        {"tavel test alpha --j", {"--junit", "--junit-flavor"}},
        {"tavel test alpha --t", {"--timeout"}},
        {"tavel test --junit-flavor ", {"xunit", "gitlab"}},
        {"tavel test -match x -f", {"-file"}},
        {"tavel test -file ", {"lexer.test", "parser.test", "all_tests.test", "shared.test"}},
        {"tavel test -match x -notfile s", {"shared.test"}},
    };
    // From a subdirectory: the targets are those of the project root above.
    check("proj/sub", cases);
}

TEST_F(CompletionTest, SubcommandsAndNamesOfTheOtherTools) {
    const std::vector<Case> cases = {
        {"tavel config ", {"list", "get", "set", "reset"}},
        {"tavel config get helper.t",
         {"helper.tclsh", "helper.teacup", "helper.tkcon", "helper.tclapp", "helper.teapot-pkg"}},
        {"tavel config set ", ConfigNames()},
        {"tavel config reset helper.b", {"helper.basekit.tcl", "helper.basekit.tk"}},
        {"tavel basekit ", {"list", "get", "remove"}},
        {"tavel basekit list -source ", {"local", "web", "all"}},
        {"tavel deps ", {"update", "refresh"}},
        {"tavel deps update ", {"textutil::expander"}},
        {"tavel teapot ", {"fix", "list"}},
        {"tavel build ", {"app", "lib", "all", "for"}},
        {"tavel build app ", {"demo", "demo-gui"}},
        {"tavel build lib ", {"demolib"}},
        {"tavel build for linux-glibc2.36-x86_64 -", {"-version", "-threads"}},
        {"tavel build for linux-glibc2.36-x86_64 -threads ", {"yes", "no"}},
        {"tavel install ", {"app", "lib"}},
        {"tavel add ", {"app", "package"}},
        {"tavel add package ", {}},
        {"tavel new ", {"app", "lib"}},
        {"tavel new app ", {}},
        {"tavel --version ", {}},
        {"tavel env ", {"reset", "-json", "--json"}},
        {"tavel info ", {"-json", "--json"}},
        {"tavel info -json ", {}},
        {"tavel dist ", {"install"}},
        {"tavel docs ", {"docs", "guide", "man1"}},
    };
    check("proj/sub", cases);
}

// The project file is Tcl: a name may be braced or quoted, a statement indented.
TEST_F(CompletionTest, NamesWrittenAsTclWordsCompleteAsTheNames) {
    write("words/project.tavel",
          "project words 1.0 {Tcl words}\n"
          "app {alpha}\napp \"beta\" -gui\n    app gamma\nprovide {wordlib}\n"
          "require {snit} 2.3\nrequire \"textutil::expander\" 1.3\n"
          "dist {src} {lib/*}\ndist \"install-%platform\" {%apps}\n");
    const std::vector<Case> cases = {
        {"tavel build app ", {"alpha", "beta", "gamma"}},
        {"tavel install lib ", {"wordlib"}},
        {"tavel deps update ", {"snit", "textutil::expander"}},
        {"tavel dist ", {"src", "install-%platform"}},
    };
    check("words", cases);
}

TEST_F(CompletionTest, DocsTargetsIncludeDocumentFiles) {
    const std::vector<Case> cases = {
        {"tavel docs ", {"docs", "guide", "man1", "index.taveldoc"}},
    };
    check("proj/docs", cases);
}

// Names in a tree that may be someone else's are offered as they stand: a
// shell word in one runs nothing, and a glob character matches no file.
TEST_F(CompletionTest, NamesFromTheTreeAreNeverExpanded) {
    write("odd/project.tavel",
          "project odd 1.0 {Odd names}\n"
          "app {$(id>app-ran)}\nprovide *\nrequire `id>req-ran` 1.0\ndist {$HOME} {lib/*}\n");
    write("odd/test/$(id>test-ran)/all_tests.test", "");
    write("odd/test/alpha/all_tests.test", "");
    write("odd/test/alpha/$(id>module-ran).test", "");
    write("odd/docs/$(id>docs-ran)/x.taveldoc", "");
    const std::vector<Case> cases = {
        {"tavel build app ", {"$(id>app-ran)"}},      {"tavel install lib ", {"*"}},
        {"tavel deps update ", {"`id>req-ran`"}},     {"tavel dist ", {"$HOME"}},
        {"tavel test ", {"$(id>test-ran)", "alpha"}}, {"tavel test alpha ", {"$(id>module-ran)"}},
    };
    check("odd", cases);
    // From the documents' directory the shell's file completion offers the
    // directory too, zsh's quoted.
    for (Shell shell : Shells()) {
        SCOPED_TRACE(Name(shell));
        std::vector<StringList> got = complete(shell, "odd/docs", {"tavel docs "});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(std::find(got[0].begin(), got[0].end(), "$(id>docs-ran)"), got[0].end());
    }
    for (const char* ran : {"app-ran", "req-ran", "test-ran", "module-ran", "docs-ran"}) {
        EXPECT_FALSE(file_exists(root() + "/odd/" + ran)) << ran;
        EXPECT_FALSE(file_exists(root() + "/" + ran)) << ran;
    }
}
