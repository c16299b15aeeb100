// The smart interpreter: a child of the host interpreter to which the host adds
// a small command language.  Smart aliases check their argument count and answer
// a misuse with a Tcl-style "wrong # args" message before any host code runs;
// ensembles group them under a command word followed by a subcommand word.
#pragma once

#include <map>
#include <string>

#include "support/arity.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

// Where an evaluation failed: the line on which the failing command begins
// (the first line is 1) and that command's text as the script wrote it.
struct ScriptPlace {
    int line = 0;
    std::string command;
};

class SmartInterp {
public:
    // `commands` is "all" (an ordinary interpreter), "safe" (Tcl's safe command
    // set, without ::tcl::unsupported) or "none" (safe, with every command
    // removed right away: global ones hidden, namespaced ones deleted, so that
    // only the host's aliases are callable).  Anything else raises ASSERT.
    // No child can change the process's system encoding.
    explicit SmartInterp(const std::string& commands = "all");
    SmartInterp(const SmartInterp&) = delete;
    SmartInterp& operator=(const SmartInterp&) = delete;
    // Deletes the interpreter.
    ~SmartInterp();

    tcl::Interp& interp() { return interp_; }
    // The child's path in the host interpreter.
    const std::string& path() const { return path_; }
    const std::string& commands() const { return commands_; }

    // Evaluates at global level; an error comes back with the interpreter's
    // message, -errorcode words and -errorinfo unchanged (an Error thrown by a
    // host callback keeps its code and message).  A script nested deeper than
    // tcl::nesting_limit() is refused before Tcl parses it, with TCL LIMIT
    // NESTING "commands nested too deeply (more than N levels)"; going over the
    // command limit set here fails with TCL LIMIT COMMANDS "script took too
    // long (more than N commands)".
    std::string eval(const std::string& script);
    // Evaluates `script` as eval does, one command at a time, so that a
    // failure can be placed: when a command fails, `place` names it and the
    // error comes back unchanged.  A command that does not parse runs to the
    // end of the script.  A script nested too deeply to be divided fails as
    // eval fails on it, placed on the line where it goes too deep, with that
    // line as the command.
    std::string eval_placed(const std::string& script, ScriptPlace& place);
    // Evaluates a UTF-8 file with the hidden `source` command, under the same
    // checks as eval.
    std::string source(const std::string& file);
    // At most `count` commands in all since the interpreter was made (0: no limit).
    void limit_commands(int count);
    // A plain alias: the command `name` calls `body` with the caller's arguments.
    void alias(const std::string& name, tcl::Command body);
    // Calls a hidden command (for example {"source", file}) at global level.
    std::string invokehidden(const StringList& words);
    void hide(const std::string& name);
    void expose(const std::string& name);

    // Defines a procedure, as the script `proc name arglist body` would.
    void proc(const std::string& name, const std::string& arglist, const std::string& body);
    // Copies the host's procedure `target_proc` into this interpreter as `src_proc`.
    void clone(const std::string& src_proc, const std::string& target_proc);
    // Declares `name` (one or more words) as an ensemble with no subcommands yet.
    // A name of two or more words needs its parent declared as an ensemble first
    // (ASSERT "parent is not an ensemble: ..." otherwise, with nothing recorded).
    void ensemble(const StringList& name);
    // Declares `name` as a command taking as many arguments as `arity` accepts;
    // `syntax` is the usage text after the name.  A wrong count raises USER
    // "wrong # args: should be \"name syntax\"" and `body` is not run.
    void smartalias(const StringList& name, const std::string& syntax, Arity arity, tcl::Command body);

private:
    struct Entry {
        bool is_ensemble = false;
        StringList subcommands;  // ensembles: in declaration order
        Arity arity;
        tcl::Command body;
        std::string syntax;  // full name, a blank, and the syntax text
    };

    void CheckParent(const StringList& name) const;
    void AddToParent(const StringList& name);
    std::string Dispatch(StringList name, const StringList& args);
    std::string RunPlainAlias(const std::string& name, const StringList& args);

    std::string Checked(const std::function<std::string()>& work);

    std::string commands_;
    std::string path_;
    int command_limit_ = 0;
    tcl::Interp interp_;
    std::map<StringList, Entry> table_;
    std::map<std::string, tcl::Command> plain_;
};
