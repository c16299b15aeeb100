// The bash completion script, loaded by bash-completion from where it is
// installed and driven in an interactive bash the way readline calls it.
#include "harness.hpp"

#include <algorithm>

#include "support/files.hpp"
#include "support/os.hpp"

namespace {

const char* const k_bash_completion = "/usr/share/bash-completion/bash_completion";

// Sets the completion variables for a command line whose cursor is at the
// end, calls the function that "complete -p tavel" names, and prints each
// command line and its sorted candidates.
const char* const k_driver = R"(source /usr/share/bash-completion/bash_completion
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

const StringList k_tools = {"add",     "basekit", "build", "config",  "deps", "dist",  "docs",   "env",  "help",
                            "info",    "install", "new",   "replace", "run",  "shell", "teapot", "test", "version"};

class CompletionTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!is_regular_file(k_bash_completion)) GTEST_SKIP() << "bash-completion is not installed";
        // bash-completion finds the script by the command's name, as it finds
        // an installed one.
        make_directories(root() + "/comp/completions");
        write("comp/completions/tavel", readfile(source_path("completion/tavel")));

        write("proj/project.tavel",
              "project demo 1.0 {A demo}\n"
              "app demo\napp demo-gui -gui\nprovide demolib\n"
              "require Tcl 8.6\nrequire Tk 8.6\nrequire textutil::expander 1.3\n"
              "dist install {%apps README.md}\n");
        write("proj/test/alpha/all_tests.test", "");
        write("proj/test/alpha/parser.test", "");
        write("proj/test/alpha/lexer.test", "");
        write("proj/test/alpha/notes.txt", "");
        write("proj/test/beta/all_tests.test", "");
        write("proj/test/.hidden/all_tests.test", "");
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
        EXPECT_EQ(names.size(), 8u) << r.out;
        return names;
    }

    // The candidates for each command line, run from `dir`.
    std::vector<StringList> complete(const std::string& dir, const StringList& lines) {
        std::string script = k_driver;
        script += "cd '" + root() + "/" + dir + "'\n";
        for (const auto& line : lines) script += "_comp '" + line + "'\n";
        write("driver.sh", script);
        std::string bindir = file_dirname(TAVEL_BINARY);
        RunResult r = run({"env", "LC_ALL=C", "PATH=" + bindir + ":/usr/bin:/bin", "BASH_COMPLETION_USER_DIR=" + root() + "/comp",
                           "bash", "--norc", "-i", root() + "/driver.sh"});
        EXPECT_EQ(r.status, 0) << r.err;
        StringList out = split(r.out, '\n');
        EXPECT_FALSE(out.empty());
        if (out.empty()) return {};
        EXPECT_EQ(out[0], "complete -F _tavel tavel");
        std::vector<StringList> result;
        for (size_t i = 1; i < out.size(); ++i) {
            if (starts_with(out[i], "== ")) {
                result.emplace_back();
            } else if (!out[i].empty() && !result.empty()) {
                result.back().push_back(out[i]);
            }
        }
        EXPECT_EQ(result.size(), lines.size()) << r.out;
        return result;
    }
};

StringList Sorted(StringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

struct Case {
    std::string line;
    StringList expected;
};

void Check(const std::vector<Case>& cases, const std::vector<StringList>& got) {
    for (size_t i = 0; i < cases.size() && i < got.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(got[i], Sorted(cases[i].expected));
    }
}

}  // namespace

TEST_F(CompletionTest, ToolNamesTopicsAndGlobalOptions) {
    const std::vector<Case> cases = {
        {"tavel ", k_tools},
        {"tavel te", {"teapot", "test"}},
        {"tavel -verbose b", {"basekit", "build"}},
        {"tavel -", {"-verbose", "--help", "--version"}},
        {"tavel help ", k_tools},
        {"tavel help ver", {"version"}},
        {"tavel --help in", {"info", "install"}},
        {"tavel help version ", {}},
    };
    StringList lines;
    for (const auto& c : cases) lines.push_back(c.line);
    Check(cases, complete("proj/sub", lines));
}

TEST_F(CompletionTest, ScriptsAreCompletedWhereTheToolGoes) {
    const std::vector<Case> cases = {
        {"tavel my", {"myscript.tcl"}},
        {"tavel myscript.tcl ", {"myscript.tcl"}},
    };
    Check(cases, complete("scripts", {cases[0].line, cases[1].line}));
}

TEST_F(CompletionTest, TestTargetsModulesAndOptions) {
    const std::vector<Case> cases = {
        {"tavel test ", {"alpha", "beta"}},
        {"tavel test a", {"alpha"}},
        {"tavel test alpha ", {"lexer", "parser"}},
        {"tavel test alpha -mat", {"-match"}},
        {"tavel test alpha parser -sk", {"-skip"}},
        {"tavel test alpha -file p", {"parser.test"}},
        {"tavel test alpha parser ", {}},
    };
    StringList lines;
    for (const auto& c : cases) lines.push_back(c.line);
    // From a subdirectory: the targets are those of the project root above.
    Check(cases, complete("proj/sub", lines));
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
        {"tavel dist ", {"install"}},
        {"tavel docs ", {"docs", "guide", "man1"}},
    };
    StringList lines;
    for (const auto& c : cases) lines.push_back(c.line);
    Check(cases, complete("proj/sub", lines));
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
    StringList lines;
    for (const auto& c : cases) lines.push_back(c.line);
    Check(cases, complete("words", lines));
}

TEST_F(CompletionTest, DocsTargetsIncludeDocumentFiles) {
    const std::vector<Case> cases = {
        {"tavel docs ", {"docs", "guide", "man1", "index.taveldoc"}},
    };
    Check(cases, complete("proj/docs", {cases[0].line}));
}
