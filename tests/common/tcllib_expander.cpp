/*
 * Drives a Tcl expander object through the Expander interface: calls from C++ become Tcl commands
 * on that object, and their results come back as strings. Macros travel the other way: while text
 * is expanded, Tcl calls a command registered here, which hands the macro to the C++ evaluator.
 * The package and its corrections are loaded once into the shared host interpreter, before the
 * first object is made. The evaluator must be set before text with macros is expanded.
 */
#include "common/tcllib_expander.hpp"

#include <utility>

#include "support/error.hpp"
#include "support/tcl.hpp"

namespace {

// Three corrections to textutil::expander 1.3.1, loaded over its own procs:
// - the location belongs to the expansion that counts it; the expander kept it
//   in whatever context was on top, so that a pushed context (a listing)
//   restarted the count at line 1 and the text inside it was never counted for
//   the expansion around it;
// - the variables of a popped context really vanish (its cleanup matched no
//   array, so a later context at the same depth saw them);
// - without an expansion under way the location reads as the start.
const char* const k_expander_fixes = R"tcl(
namespace eval ::textutil::expander {
    proc LocLevel {} {
        variable Info
        variable This
        for {set level [Get level]} {$level > 0} {incr level -1} {
            if {[info exists Info($This-loc-$level)]} {
                return $level
            }
        }
        return -1
    }
    proc LocInit {name} {
        Set loc-[Get level] {0 1 0}
        return
    }
    proc LocSet {name loc} {
        set level [LocLevel]
        if {$level >= 0} {
            Set loc-$level $loc
        }
        return
    }
    proc LocGet {name} {
        set level [LocLevel]
        if {$level < 0} {
            return {0 1 0}
        }
        return [Get loc-$level]
    }
    proc Op_cpush {name cname} {
        incr [Var level]
        set [Var output-[Get level]] {}
        set [Var name-[Get level]] $cname
        return
    }
    proc Op_cpop {name cname} {
        variable Info
        variable This
        if {[Get level] == 0} {
            error "$name cpop underflow on '$cname'"
        }
        if {[string compare [Op_cname $name] $cname] != 0} {
            error "$name cpop context mismatch: expected [Op_cname $name], got $cname"
        }
        set level [Get level]
        set result [Get output-$level]
        unset Info($This-output-$level) Info($This-name-$level)
        unset -nocomplain Info($This-loc-$level)
        foreach elt [array names Info] {
            if {[string equal -length [string length $This-data-$level-] \
                     $This-data-$level- $elt]} {
                unset Info($elt)
            }
        }
        incr [Var level] -1
        return $result
    }
}
)tcl";

// The corrections must come after the package, since they replace procs it defines; loaded first,
// they would be overwritten. The exact version is required because they rely on its internal procs
// and array keys.
void Load() {
    static bool loaded = false;
    if (loaded) return;
    tcl::Interp& host = tcl::host();
    host.init_library();
    host.eval("package require -exact textutil::expander 1.3.1");
    host.eval(k_expander_fixes);
    // Set last, so that a load that throws is tried again by the next object.
    loaded = true;
}

class TcllibExpander final : public Expander {
public:
    // The second name is built from the member, as the parameter has been moved from by then. An
    // object `::macro1` gets the callback command `::macro1_eval`.
    explicit TcllibExpander(std::string name) : name_(std::move(name)), eval_name_(name_ + "_eval") {
        Load();
        tcl::Interp& host = tcl::host();
        host.call({"::textutil::expander::expander", name_});
        // The command holds `this`, so the object must stay at its address while the command
        // exists. The evaluator is looked up at each call, so it may be set or replaced after
        // construction.
        host.create_command(eval_name_, [this](const std::vector<std::string>& args) { return evaluate_(args.at(0)); });
        // Without this the expander would evaluate macros in Tcl itself and the callback would
        // never run.
        Call({"evalcmd", eval_name_});
    }
    ~TcllibExpander() override {
        tcl::Interp& host = tcl::host();
        // An exception leaving a destructor would end the process, so failures are dropped; a step
        // that fails also skips those after it.
        try {
            // Renaming to the empty name deletes a command. The callback goes first, as it points
            // at this object.
            host.call({"rename", eval_name_, ""});
            host.call({"rename", name_, ""});
            // The array is shared by the expander objects, with keys that start with their names.
            // The dash keeps neighbours apart: `::macro1-*` matches `::macro1-level` but not
            // `::macro10-level`.
            host.call({"array", "unset", "::textutil::expander::Info", name_ + "-*"});
        } catch (...) {}
    }

    void set_evaluator(Evaluate evaluate) override { evaluate_ = std::move(evaluate); }
    std::string expand(const std::string& text) override { return Call({"expand", text}); }
    void setbrackets(const std::string& l, const std::string& r) override { Call({"setbrackets", l, r}); }
    std::string lb(const std::string& b) override { return Call({"lb", b}); }
    std::string rb(const std::string& b) override { return Call({"rb", b}); }
    std::string errmode(const std::string& m) override { return Call({"errmode", m}); }
    std::string textcmd() override { return Call({"textcmd"}); }
    std::string textcmd(const std::string& c) override { return Call({"textcmd", c}); }
    void cpush(const std::string& n) override { Call({"cpush", n}); }
    std::string cpop(const std::string& n) override { return Call({"cpop", n}); }
    bool cis(const std::string& n) override { return Call({"cis", n}) == "1"; }
    std::string cname() override { return Call({"cname"}); }
    void cset(const std::string& v, const std::string& value) override { Call({"cset", v, value}); }
    std::string cget(const std::string& v) override { return Call({"cget", v}); }
    std::string cvar(const std::string& v) override { return Call({"cvar", v}); }
    void cappend(const std::string& t) override { Call({"cappend", t}); }
    std::string where() override { return Call({"where"}); }
    int level() override {
        // Reads the counter that Op_cpush raises and Op_cpop lowers, straight from the array;
        // `set` with one argument returns the value.
        return std::stoi(tcl::host().call({"set", "::textutil::expander::Info(" + name_ + "-level)"}));
    }

private:
    // Puts the object's name in front, so {"cget", "x"} on `::macro1` runs `::macro1 cget x`. The
    // list is taken by value because it is changed here.
    std::string Call(std::vector<std::string> words) {
        words.insert(words.begin(), name_);
        return tcl::host().call(words);
    }

    // Must stay declared before eval_name_, whose initialiser reads it: members are initialised in
    // order of declaration.
    std::string name_;
    std::string eval_name_;
    Evaluate evaluate_;
};

}  // namespace

std::unique_ptr<Expander> tcllib_expander(const std::string& name) { return std::make_unique<TcllibExpander>(name); }
