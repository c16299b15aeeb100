// The scanning engine of the macro processor: finds the macros between a left
// and a right bracket string, has them evaluated, and collects plain text and
// results in a stack of output contexts; reports failures by its error mode
// and keeps the location (character index, line, column) of the expansion.
//
// It behaves as tcllib's textutil::expander 1.3.1 did for this program, with
// the program's three corrections to it: the location belongs to the
// expansion that counts it (a pushed context neither restarts nor hides the
// count), the variables of a popped context vanish with it, and without an
// expansion under way the location reads as the start.
#pragma once

#include <functional>
#include <memory>
#include <string>

class Expander {
public:
    // Evaluates a macro's text (or the plain-text command) and returns its
    // result; a failure is raised as an Error whose message is the reason.
    using Evaluate = std::function<std::string(const std::string& script)>;

    virtual ~Expander() = default;

    // `name` is the object name that errors of the context operations show
    // ("::macro1 cpop context mismatch: ...").
    static std::unique_ptr<Expander> native(std::string name);

    virtual void set_evaluator(Evaluate evaluate) = 0;

    // One expansion of `text`, which is in Tcl's own form (tcl::internal_text).
    // Errors in error mode "fail", unfinished macros and unbalanced contexts
    // raise; a failed expansion leaves the contexts and brackets as it found
    // them at the failure, for the caller to restore.
    virtual std::string expand(const std::string& text) = 0;

    // Brackets: with a non-empty argument lb and rb set theirs; all three
    // return the bracket(s) in force.
    virtual void setbrackets(const std::string& left, const std::string& right) = 0;
    virtual std::string lb(const std::string& bracket) = 0;
    virtual std::string rb(const std::string& bracket) = 0;
    // "fail" (raise), "error" (an error block in the output), "macro" (the
    // failing macro as written) or "nothing"; a non-empty argument sets it.
    virtual std::string errmode(const std::string& mode) = 0;
    // The command prefix that plain text is handed to (empty: text unchanged).
    virtual std::string textcmd() = 0;
    virtual std::string textcmd(const std::string& command) = 0;

    virtual void cpush(const std::string& name) = 0;
    virtual std::string cpop(const std::string& name) = 0;
    virtual bool cis(const std::string& name) = 0;
    virtual std::string cname() = 0;
    virtual void cset(const std::string& var, const std::string& value) = 0;
    virtual std::string cget(const std::string& var) = 0;
    virtual std::string cvar(const std::string& var) = 0;
    virtual void cappend(const std::string& text) = 0;
    // "index line column" of the innermost expansion under way.
    virtual std::string where() = 0;
    // How many contexts are pushed (0: none but the base).
    virtual int level() = 0;
};
