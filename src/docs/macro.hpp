// The macro processor: text with Tcl commands between a left and a right
// bracket string, the commands evaluated in a safe interpreter and replaced by
// their results.  The scanning is the expander's (docs/expander.hpp), native
// code around the interpreter, which still evaluates every macro.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "docs/expander.hpp"
#include "support/smartinterp.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

class Macro {
public:
    // A macro set: defines its macros in the processor it is given.
    using MacroSet = std::function<void(Macro&)>;

    // Creates the expander (brackets "<<" and ">>", error mode "fail") and the
    // first interpreter, with the command set "safe".
    Macro();
    Macro(const Macro&) = delete;
    Macro& operator=(const Macro&) = delete;
    ~Macro();

    // Options.  The command set ("all", "safe" or "none") applies from the
    // next reset; the brackets apply at once; the pass command runs between
    // pass 1 and pass 2 of every expand.
    void set_commands(const std::string& commands);
    void set_brackets(const std::string& left, const std::string& right);
    void set_passcommand(std::function<void()> command);
    // Stops any one top-level evaluation after `commands` Tcl commands in the
    // interpreter (0: no limit); applied at every reset.  Guards against macros
    // that never finish.
    void set_command_limit(int commands);

    // 1 or 2.
    int pass() const { return pass_; }
    // One expansion of `text`; the pass is not changed and errors pass unchanged.
    std::string expandonce(const std::string& text);
    // Pass 1 (result dropped), the pass command, pass 2 (result returned).
    // An error whose message begins "Error in macro" comes out as SYNTAX.
    std::string expand(const std::string& text);
    // expand of the whole file.  Only regular files are read, and once a file
    // root is set only those whose real path (links resolved) lies inside it;
    // anything else fails as a missing file would.
    std::string expandfile(const std::string& filename);
    // The file of the outermost expandfile that is running or ran last (a
    // failure's line and column are counted in it); empty before any.
    const std::string& document() const { return document_; }
    // Confines expandfile to the tree at `dir` (empty: no confinement).
    void set_file_root(const std::string& dir);
    // Registers a macro set; it is installed by the next reset and every later one.
    void macroset(MacroSet set);
    // A fresh interpreter with the processor's own macros and the registered sets.
    void reset();

    // The expander's operations.
    void cpush(const std::string& name);
    std::string cpop(const std::string& name);
    bool cis(const std::string& name);
    std::string cname();
    void cset(const std::string& var, const std::string& value);
    std::string cget(const std::string& var);
    std::string cvar(const std::string& var);
    void cappend(const std::string& text);
    std::string errmode(const std::string& mode = {});
    std::string lb(const std::string& bracket = {});
    std::string rb(const std::string& bracket = {});
    // Without an argument returns the plain-text command; with one sets it.
    std::string textcmd();
    std::string textcmd(const std::string& command);
    // "char line column" of the current expansion.
    std::string where();

    // The interpreter's operations.
    std::string eval(const std::string& script);
    void alias(const std::string& name, tcl::Command body);
    void proc(const std::string& name, const std::string& arglist, const std::string& body);
    void clone(const std::string& name, const std::string& source);
    void ensemble(const StringList& name);
    void smartalias(const StringList& name, const std::string& syntax, int min, int max, tcl::Command body);

    SmartInterp& interp() { return *interp_; }
    // The name that errors of the context operations show ("::macro1").
    const std::string& name() const { return name_; }
    // Scans with `engine` from now on (the native one by default), keeping
    // the brackets, error mode and plain-text command in force.
    void use_engine(std::unique_ptr<Expander> engine);

private:
    std::string ExpandOnce(const std::string& text);
    std::string MacroCommand(const StringList& args);
    void DefineOwnMacros();
    void ApplyLimit();

    // Counts the evaluations under way, so that an interpreter replaced by a
    // reset from inside a macro is destroyed only once nothing runs in it.
    struct Busy {
        explicit Busy(Macro& m) : m_(m) { ++m_.busy_; }
        ~Busy();
        Macro& m_;
    };

    std::string name_;
    std::unique_ptr<Expander> engine_;
    std::unique_ptr<SmartInterp> interp_;
    std::vector<std::unique_ptr<SmartInterp>> retired_;
    std::vector<MacroSet> sets_;
    std::function<void()> passcommand_;
    std::string commands_ = "safe";
    std::string file_root_;
    std::string document_;
    int files_open_ = 0;  // expandfile calls running
    int command_limit_ = 0;
    int pass_ = 1;
    int busy_ = 0;
    int depth_ = 0;
};
