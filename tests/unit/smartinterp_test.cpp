// The smart interpreter: command sets, plain and smart aliases, ensembles, and
// errors travelling between host and interpreter.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/smartinterp.hpp"
#include "support/tcl.hpp"
#include "test_support.hpp"

namespace {

// Joins the argument words with "|" so that a test can see where one word ends and the next
// begins: the call `hello a {b c}` gives "a|b c", which a join on spaces would blur into three
// words.
tcl::Command Echo() {
    return [](const StringList& args) { return join(args, "|"); };
}

// Keeps the first n words of the error code, so a test can compare the fixed part and ignore what
// Tcl appends, such as the name of the command it failed to find. The size check matters because
// resize would otherwise pad a shorter code with empty words.
StringList CodeHead(const Error& e, size_t n) {
    StringList code = e.code();
    if (code.size() > n) code.resize(n);
    return code;
}

}  // namespace

TEST(SmartInterpCreate, NoneHidesEveryGlobalCommandButAliasesAndHiddenSourceWork) {
    SmartInterp si("none");
    Error e = ErrorOf([&] { si.eval("set a 1"); });
    EXPECT_EQ(e.message(), "invalid command name \"set\"");
    EXPECT_EQ(CodeHead(e, 3), (StringList{"TCL", "LOOKUP", "COMMAND"}));
    EXPECT_EQ(ErrorOf([&] { si.eval("info commands"); }).message(), "invalid command name \"info\"");

    // An alias made after the hiding is visible, and its callback gets the arguments without the
    // command word itself.
    si.alias("hello", Echo());
    EXPECT_EQ(si.eval("# comments are fine\nhello a {b c}"), "a|b c");

    ScopedTempDir dir;
    std::string file = dir / "script.tcl";
    std::ofstream(file) << "hello from file\n";
    // The hidden `source` still evaluates the file inside this interpreter, so the script in it
    // finds the alias `hello`.
    EXPECT_EQ(si.invokehidden({"source", file}), "from|file");
}

TEST(SmartInterpCreate, SafeAndAllCommandSets) {
    SmartInterp safe("safe");
    EXPECT_EQ(safe.eval("set a 1"), "1");
    // `info commands` returns an empty list for a name that is not visible, so an empty result
    // here means that the command is hidden or gone. The invokehidden call below shows that `pwd`
    // is merely hidden.
    EXPECT_EQ(safe.eval("info commands open"), "");
    EXPECT_EQ(safe.eval("info commands pwd"), "");
    EXPECT_EQ(safe.invokehidden({"pwd"}), os::pwd());

    // Without an argument the command set is "all".
    SmartInterp all;
    EXPECT_EQ(all.commands(), "all");
    EXPECT_EQ(all.eval("info commands open"), "open");
    EXPECT_EQ(all.interp().is_safe(), false);
    EXPECT_EQ(safe.interp().is_safe(), true);
    // Both are children of the host, so the host can reach their hidden commands.
    EXPECT_EQ(safe.interp().parent(), tcl::host().get());
    EXPECT_NE(safe.path(), all.path());
}

TEST(SmartInterpCreate, RejectsAnUnknownCommandsValue) {
    // The constructor itself throws, so no interpreter object comes out of a bad value.
    Error e = ErrorOf([] { SmartInterp si("unsafe"); });
    EXPECT_EQ(e.code(), StringList{"ASSERT"});
    EXPECT_EQ(e.message(), "invalid -commands value: \"unsafe\", must be all, safe or none");
}

TEST(SmartInterpCreate, DestroyingRemovesTheChild) {
    // The path is copied out of the inner block because the object is gone by the time the host is
    // asked about it again.
    std::string path;
    {
        SmartInterp si("none");
        path = si.path();
        EXPECT_EQ(tcl::host().call({"interp", "exists", path}), "1");
    }
    EXPECT_EQ(tcl::host().call({"interp", "exists", path}), "0");
}

TEST(SmartInterpHide, HideAndExposeAGlobalCommand) {
    SmartInterp si("safe");
    si.hide("set");
    EXPECT_EQ(ErrorOf([&] { si.eval("set a 1"); }).message(), "invalid command name \"set\"");
    // The hidden command works on the interpreter's own variables: the value 2 stored through it
    // here is what the exposed `set a` reads back below.
    EXPECT_EQ(si.invokehidden({"set", "a", "2"}), "2");
    si.expose("set");
    EXPECT_EQ(si.eval("set a"), "2");
}

// Covers three sources of an error: a plain alias, a smart alias and the script itself. In each
// case the code and message must arrive in the host unchanged, though the error has passed through
// Tcl on the way.
TEST(SmartInterpErrors, HostErrorsComeBackWithTheirCodeAndScriptErrorsWithTheirTrace) {
    SmartInterp si("none");
    si.alias("boom", [](const StringList&) -> std::string { throw Error({"SYNTAX", "detail"}, "bad project line"); });
    si.smartalias({"check"}, "value", Arity{1, 1}, [](const StringList& args) -> std::string {
        throw Error({"INVALID"}, "Invalid value: \"" + args[0] + "\"");
    });
    Error plain = ErrorOf([&] { si.eval("boom"); });
    EXPECT_EQ(plain.code(), (StringList{"SYNTAX", "detail"}));
    EXPECT_EQ(plain.message(), "bad project line");
    // The trace is the message followed by the command that Tcl was running when the callback
    // threw.
    EXPECT_EQ(plain.trace(), "bad project line\n    while executing\n\"boom\"");

    Error smart = ErrorOf([&] { si.eval("check x"); });
    EXPECT_EQ(smart.code(), StringList{"INVALID"});
    EXPECT_EQ(smart.message(), "Invalid value: \"x\"");

    SmartInterp all;
    // The empty second argument of `error` supplies no trace, so Tcl builds its own; the third
    // argument becomes the error code.
    Error script = ErrorOf([&] { all.eval("error oops {} {MY CODE}"); });
    EXPECT_EQ(script.code(), (StringList{"MY", "CODE"}));
    EXPECT_EQ(script.message(), "oops");
    EXPECT_EQ(script.trace(), "oops\n    while executing\n\"error oops {} {MY CODE}\"");
}

TEST(SmartInterpProcs, ProcAndCloneKeepDefaultsAndDropTheNamespace) {
    // The procedure is defined in the host interpreter, which the tests share, so it gets a
    // namespace of its own to keep clear of other names.
    tcl::host().eval(R"(
        namespace eval ::smartinterp_test {
            proc target {x {y {two words}} args} { list $x $y $args }
        })");
    // The definition is rebuilt as a script under the bare name `target`, with the default of y
    // still braced as one word.
    EXPECT_EQ(tcl::getproc(tcl::host(), "::smartinterp_test::target"),
              "proc target {x {y {two words}} args} { list $x $y $args }");

    SmartInterp si("safe");
    si.clone("copy", "::smartinterp_test::target");
    // One argument fills x, y falls back to its default "two words", and args is empty, hence the
    // {} at the end.
    EXPECT_EQ(si.eval("copy 1"), "1 {two words} {}");
    EXPECT_EQ(si.eval("info commands target"), "");

    si.proc("add", "a {b 2}", "expr {$a + $b}");
    EXPECT_EQ(si.eval("add 1"), "3");

    Error e = ErrorOf([&] { si.clone("x", "::smartinterp_test::nosuch"); });
    EXPECT_EQ(e.message(), "\"::smartinterp_test::nosuch\" isn't a procedure");
}

// The syntax text and the Arity are separate inputs: the numbers decide whether a call is
// accepted, the text appears only in the message. Words are counted after Tcl has split them, so
// `a {b c}` is two arguments and passes a 2 to 2 arity, while `a b c` is three and fails.
TEST(SmartInterpAliases, ArgumentCountIsCheckedBeforeTheHostRuns) {
    struct Case {
        std::string syntax;
        int min, max;
        std::string args;
        std::string expected;  // the result, or the USER message
        bool fails;
    };
    const Case cases[] = {
        {"", 0, 0, "", "", false},
        {"", 0, 0, "x", "wrong # args: should be \"cmd\"", true},
        {"name value", 2, 2, "a", "wrong # args: should be \"cmd name value\"", true},
        {"name value", 2, 2, "a b c", "wrong # args: should be \"cmd name value\"", true},
        {"name value", 2, 2, "a {b c}", "a|b c", false},
        {"first ?more...?", 1, Arity::k_unbounded, "", "wrong # args: should be \"cmd first ?more...?\"", true},
        {"first ?more...?", 1, Arity::k_unbounded, "a", "a", false},
        {"first ?more...?", 1, Arity::k_unbounded, "a b c d e f", "a|b|c|d|e|f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.syntax + " / " + c.args);
        SmartInterp si("none");
        // Counts callback runs, which shows that a refused call is stopped before the callback and
        // an accepted one runs it exactly once.
        int runs = 0;
        si.smartalias({"cmd"}, c.syntax, Arity{c.min, c.max}, [&](const StringList& args) {
            ++runs;
            return join(args, "|");
        });
        if (c.fails) {
            Error e = ErrorOf([&] { si.eval("cmd " + c.args); });
            EXPECT_EQ(e.code(), StringList{"USER"});
            EXPECT_EQ(e.message(), c.expected);
            EXPECT_EQ(runs, 0);
        } else {
            EXPECT_EQ(si.eval("cmd " + c.args), c.expected);
            EXPECT_EQ(runs, 1);
        }
    }
}

// The names are joined with commas and a final "or", in order of declaration rather than sorted,
// as z, a, m, b shows. With no subcommands the message ends right after "must be ", trailing space
// included.
TEST(SmartInterpEnsembles, BadSubcommandListsTheDeclaredOnesInOrder) {
    const std::pair<StringList, std::string> cases[] = {
        {{}, "bad subcommand \"q\": must be "},
        {{"x"}, "bad subcommand \"q\": must be x"},
        {{"x", "y"}, "bad subcommand \"q\": must be x or y"},
        {{"x", "y", "z"}, "bad subcommand \"q\": must be x, y or z"},
        {{"z", "a", "m", "b"}, "bad subcommand \"q\": must be z, a, m or b"},
    };
    for (const auto& [subs, message] : cases) {
        SCOPED_TRACE(join(subs, " "));
        SmartInterp si("none");
        si.ensemble({"e"});
        for (const auto& sub : subs) si.smartalias({"e", sub}, "", Arity{0, 0}, Echo());
        Error bad = ErrorOf([&] { si.eval("e q"); });
        EXPECT_EQ(bad.code(), StringList{"INVALID"});
        EXPECT_EQ(bad.message(), message);
        // An ensemble called without a subcommand gives a usage message instead of the list.
        Error none = ErrorOf([&] { si.eval("e"); });
        EXPECT_EQ(none.code(), StringList{"INVALID"});
        EXPECT_EQ(none.message(), "wrong # args: should be \"e subcommand ?arg arg...?\"");
    }
}

TEST(SmartInterpEnsembles, NestedEnsemblesDispatchWordByWord) {
    SmartInterp si("none");
    si.ensemble({"a"});
    si.smartalias({"a", "flat"}, "value", Arity{1, 1}, Echo());
    // A nested ensemble needs its parent declared first, and it joins the parent's list like an
    // alias does: the message for `a q` below names both flat and b.
    si.ensemble({"a", "b"});
    si.smartalias({"a", "b", "c"}, "x y", Arity{2, 2}, Echo());

    // The word a picks b, b picks c, and the alias receives what is left, 1 and {2 3}.
    EXPECT_EQ(si.eval("a b c 1 {2 3}"), "1|2 3");
    EXPECT_EQ(si.eval("a flat v"), "v");
    EXPECT_EQ(ErrorOf([&] { si.eval("a b"); }).message(), "wrong # args: should be \"a b subcommand ?arg arg...?\"");
    Error count = ErrorOf([&] { si.eval("a b c 1"); });
    EXPECT_EQ(count.code(), StringList{"USER"});
    EXPECT_EQ(count.message(), "wrong # args: should be \"a b c x y\"");
    EXPECT_EQ(ErrorOf([&] { si.eval("a q"); }).message(), "bad subcommand \"q\": must be flat or b");
    EXPECT_EQ(ErrorOf([&] { si.eval("a b q"); }).message(), "bad subcommand \"q\": must be c");
    // The multi-word alias is also a command of its own, under its whole name.
    EXPECT_EQ(si.eval("{a b c} 4 5"), "4|5");
}

TEST(SmartInterpEnsembles, RedeclaringEmptiesTheListAndSubcommandsAreListedOnce) {
    SmartInterp si("none");
    si.ensemble({"e"});
    si.smartalias({"e", "x"}, "", Arity{0, 0}, Echo());
    si.smartalias({"e", "y"}, "", Arity{0, 0}, Echo());
    // Declaring x again replaces its callback and arity but keeps its single place in the list.
    // The call `e x 1` below passes only under the new limit of one argument.
    si.smartalias({"e", "x"}, "", Arity{0, 1}, Echo());
    EXPECT_EQ(ErrorOf([&] { si.eval("e q"); }).message(), "bad subcommand \"q\": must be x or y");
    EXPECT_EQ(si.eval("e x 1"), "1");
    si.ensemble({"e"});
    EXPECT_EQ(ErrorOf([&] { si.eval("e q"); }).message(), "bad subcommand \"q\": must be ");
}

TEST(SmartInterpEnsembles, ParentMustBeADeclaredEnsembleAndNothingIsRecordedOtherwise) {
    SmartInterp si("all");
    Error missing = ErrorOf([&] { si.smartalias({"p", "q"}, "", Arity{0, 0}, Echo()); });
    EXPECT_EQ(missing.code(), StringList{"ASSERT"});
    EXPECT_EQ(missing.message(), "parent is not an ensemble: \"p\"");
    // The alias would have been a command with the single name "p q", so the pattern is braced to
    // look for exactly that.
    EXPECT_EQ(si.eval("info commands {p q}"), "");

    si.smartalias({"s"}, "", Arity{0, 0}, Echo());
    Error not_ensemble = ErrorOf([&] { si.ensemble({"s", "t"}); });
    EXPECT_EQ(not_ensemble.message(), "parent is not an ensemble: \"s\"");
    // The message names the direct parent, "s t", and not the first word that fails to be an
    // ensemble.
    Error deep = ErrorOf([&] { si.ensemble({"s", "t", "u"}); });
    EXPECT_EQ(deep.message(), "parent is not an ensemble: \"s t\"");

    si.ensemble({"p"});
    // The list is empty although `p q` was attempted earlier, so the failed declaration left
    // nothing behind for the later ensemble to pick up.
    EXPECT_EQ(ErrorOf([&] { si.eval("p q"); }).message(), "bad subcommand \"q\": must be ");
    EXPECT_EQ(si.eval("s"), "");
}

// Hostile scripts: what a project file, a parameter file or a document from
// someone else's tree may try.

TEST(SmartInterpSandbox, NoCommandsMeansNoNamespacedCommandsEither) {
    // Tcl can hide only commands of the global namespace, so these fully qualified names need
    // handling of their own. Each must fail at command lookup, before the command could act on its
    // arguments.
    const char* const scripts[] = {
        "::tcl::unsupported::assemble {label a; jump a}",
        "::tcl::unsupported::timerate {} 100000000",
        "::tcl::binary::format a1500000000 x",
        "::tcl::info::hostname",
        "::tcl::clock::getenv HOME",
        "::tcl::encoding::system iso8859-1",
        "::tcl::mathop::** 10 100000000",
        "::oo::class create c",
        "::zlib::pkgconfig list",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        SmartInterp si("none");
        si.alias("ok", Echo());
        Error e = ErrorOf([&] { si.eval(script); });
        EXPECT_EQ(CodeHead(e, 3), (StringList{"TCL", "LOOKUP", "COMMAND"}));
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        EXPECT_EQ(e.message().rfind("invalid command name \"", 0), 0u) << e.message();
        EXPECT_EQ(si.eval("ok still"), "still");
    }
}

TEST(SmartInterpSandbox, SafeInterpretersLoseTheUnsupportedCommands) {
    SmartInterp si("safe");
    Error e = ErrorOf([&] { si.eval("::tcl::unsupported::assemble {label a; jump a}"); });
    EXPECT_EQ(e.message(), "invalid command name \"::tcl::unsupported::assemble\"");
    // What documents use stays.
    EXPECT_EQ(si.eval("string map {a b} [dict get {k aa} k]"), "bb");
}

TEST(SmartInterpSandbox, NoChildChangesTheSystemEncoding) {
    // The system encoding belongs to the whole process, not to one interpreter, so a change made
    // in a child would show up in the host. Reading it stays allowed.
    std::string before = tcl::host().call({"encoding", "system"});
    for (const char* commands : {"all", "safe"}) {
        SCOPED_TRACE(commands);
        SmartInterp si(commands);
        EXPECT_EQ(si.eval("::tcl::encoding::system"), before);
        Error e = ErrorOf([&] { si.eval("::tcl::encoding::system iso8859-1"); });
        EXPECT_EQ(e.message(), "not allowed to change the system encoding");
        EXPECT_EQ(CodeHead(e, 2), (StringList{"TCL", "SAFE"}));
        if (std::string(commands) == "all") {
            EXPECT_EQ(si.eval("encoding system"), before);
            EXPECT_EQ(ErrorOf([&] { si.eval("encoding system iso8859-1"); }).message(),
                      "not allowed to change the system encoding");
        }
        EXPECT_EQ(tcl::host().call({"encoding", "system"}), before);
    }
}

TEST(SmartInterpSandbox, DeepNestingIsRefusedBeforeTclParsesIt) {
    SmartInterp si("none");
    // 40000 levels of command substitution, far more than the 50 that are accepted below.
    const std::string deep = std::string(40000, '[') + std::string(40000, ']');
    Error e = ErrorOf([&] { si.eval(deep); });
    EXPECT_EQ(e.code(), (StringList{"TCL", "LIMIT", "NESTING"}));
    EXPECT_EQ(e.message(),
              "commands nested too deeply (more than " + std::to_string(tcl::nesting_limit()) + " levels)");
    // Modest nesting still reaches Tcl.
    Error shallow = ErrorOf([&] { si.eval(std::string(50, '[') + std::string(50, ']')); });
    // The innermost brackets are empty and yield an empty string, which the next level out then
    // tries to run as a command name.
    EXPECT_EQ(shallow.message(), "invalid command name \"\"");

    ScopedTempDir dir;
    writefile(dir / "deep.tcl", deep);
    // A script read from a file meets the same limit and gives the same message as one passed to
    // eval.
    EXPECT_EQ(ErrorOf([&] { si.source(dir / "deep.tcl"); }).message(), e.message());
}

TEST(SmartInterpSandbox, TheCommandLimitEndsALongEvaluation) {
    SmartInterp si("none");
    int runs = 0;
    si.alias("step", [&](const StringList&) {
        ++runs;
        return std::string();
    });
    // The script has 50 commands against a limit of 10, so it must stop partway. The check on runs
    // is an upper bound, leaving open how many callbacks complete before the limit strikes.
    si.limit_commands(10);
    std::string script;
    for (int i = 0; i < 50; ++i) script += "step\n";
    Error e = ErrorOf([&] { si.eval(script); });
    EXPECT_EQ(CodeHead(e, 3), (StringList{"TCL", "LIMIT", "COMMANDS"}));
    EXPECT_EQ(e.message(), "script took too long (more than 10 commands)");
    EXPECT_LE(runs, 10);
}

TEST(SmartInterpSandbox, NoGrandchildEitherChangesTheSystemEncoding) {
    std::string before = tcl::host().call({"encoding", "system"});
    for (const char* commands : {"all", "safe"}) {
        SCOPED_TRACE(commands);
        SmartInterp si(commands);
        // The first script tries from a child of this interpreter; the second goes one level
        // deeper, through a safe child that creates its own.
        const char* const scripts[] = {
            "interp create g; g eval {::tcl::encoding::system iso8859-1}",
            "interp create -safe h; interp eval h {interp create i; i eval {::tcl::encoding::system iso8859-1}}",
        };
        for (const char* script : scripts) {
            SCOPED_TRACE(script);
            EXPECT_EQ(ErrorOf([&] { si.eval(script); }).message(), "not allowed to change the system encoding");
            EXPECT_EQ(tcl::host().call({"encoding", "system"}), before);
        }
        // Everything else of `interp` works as before.
        EXPECT_EQ(si.eval("interp issafe"), std::string(commands) == "safe" ? "1" : "0");
        // The interpreter g exists because the first script created it before its second command
        // failed, and both scripts ran in the same si.
        EXPECT_EQ(si.eval("interp eval g {expr {6 * 7}}"), "42");
        EXPECT_EQ(ErrorOf([&] { si.eval("interp bogus"); }).message().rfind("bad option \"bogus\"", 0), 0u);
    }
}
