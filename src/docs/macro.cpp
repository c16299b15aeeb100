#include "docs/macro.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <utility>

#include "support/arity.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/template.hpp"

namespace {

// Nested expansions (a macro that expands text that calls it again) go
// through the C stack on every level; stop long before it runs out.
constexpr int k_max_depth = 100;

// The name that errors of the expander's context operations show.
std::string FreeName() {
    static unsigned long counter = 0;
    return "::macro" + std::to_string(++counter);
}

// The host keeps the template commands that every interpreter gets a copy of.
void DefineTemplates() {
    static bool done = false;
    if (done) return;
    tcl::Interp& host = tcl::host();
    if (host.eval("info procs ::tsubst").empty() || host.eval("info procs ::template").empty())
        define_template_commands(host);
    done = true;
}

[[noreturn]] void WrongArgs(const std::string& usage) {
    throw Error({"TCL", "WRONGARGS"}, "wrong # args: should be \"" + usage + "\"");
}

int ToInt(const std::string& s) { return tcl::to_int(s); }

// The real path of `path` (every link resolved), or empty when there is none.
std::string RealPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec ? std::string() : real.string();
}

// The text of a regular file whose real path lies inside `root` (anywhere when
// `root` is empty).  A device, a pipe or a file elsewhere is reported as a
// missing file: a document must not learn what lies outside its tree.
std::string ReadConfined(const std::string& filename, const std::string& root) {
    std::string real = RealPath(filename);
    struct stat st {};
    bool ok = !real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (ok && !root.empty()) {
        std::string top = RealPath(root);
        ok = !top.empty() && (top == "/" || starts_with(real, top + "/"));
    }
    if (!ok) posix_error("open", filename, ENOENT);
    return readfile(real);
}

}  // namespace

Macro::Busy::~Busy() {
    if (--m_.busy_ == 0) m_.retired_.clear();
}

Macro::Macro() : name_(FreeName()) {
    DefineTemplates();
    use_engine(Expander::native(name_));
    engine_->setbrackets("<<", ">>");
    engine_->errmode("fail");
    reset();
}

Macro::~Macro() = default;

void Macro::use_engine(std::unique_ptr<Expander> engine) {
    if (engine_) {
        engine->setbrackets(engine_->lb({}), engine_->rb({}));
        engine->errmode(engine_->errmode({}));
        engine->textcmd(engine_->textcmd());
    }
    engine_ = std::move(engine);
    // Macros are evaluated at the global level of the current interpreter,
    // which a macro may replace by a reset while it runs.
    engine_->set_evaluator([this](const std::string& script) {
        Busy busy(*this);
        return interp_->eval(script);
    });
}

void Macro::set_commands(const std::string& commands) { commands_ = commands; }

void Macro::set_brackets(const std::string& left, const std::string& right) { engine_->setbrackets(left, right); }

void Macro::set_passcommand(std::function<void()> command) { passcommand_ = std::move(command); }

void Macro::set_command_limit(int commands) {
    command_limit_ = commands;
    ApplyLimit();
}

void Macro::ApplyLimit() {
    if (!interp_) return;
    interp_->interp().limit_commands(command_limit_);
}

std::string Macro::expandonce(const std::string& text) {
    Busy busy(*this);
    if (depth_ >= k_max_depth) plain_error("too many nested expansions (infinite loop?)");
    ++depth_;
    try {
        std::string r = ExpandOnce(text);
        --depth_;
        return r;
    } catch (...) {
        --depth_;
        throw;
    }
}

// A failed expansion leaves its contexts on the expander's stack and its
// brackets as the macros set them; take both back, so that the expansion
// around it (and the next document) carries on from where it was.
std::string Macro::ExpandOnce(const std::string& text) {
    int saved_level = engine_->level();
    std::string saved_lb = engine_->lb({});
    std::string saved_rb = engine_->rb({});
    try {
        return engine_->expand(tcl::internal_text(text));
    } catch (const Error&) {
        try {
            while (engine_->level() > saved_level) engine_->cpop(engine_->cname());
            engine_->setbrackets(saved_lb, saved_rb);
        } catch (const Error&) {
            // The expansion's own error is the one to report.
        }
        throw;
    }
}

std::string Macro::expand(const std::string& text) {
    try {
        pass_ = 1;
        expandonce(text);
        if (passcommand_) passcommand_();
        pass_ = 2;
        std::string result = expandonce(text);
        pass_ = 1;
        return result;
    } catch (const Error& e) {
        if (starts_with(e.message(), "Error in macro")) throw Error(tier::k_syntax, e.message(), e.trace());
        throw;
    }
}

void Macro::set_file_root(const std::string& dir) { file_root_ = dir; }

std::string Macro::expandfile(const std::string& filename) {
    if (files_open_ == 0) document_ = filename;
    ++files_open_;
    struct Closed {
        int& open;
        ~Closed() { --open; }
    } closed{files_open_};
    return expand(ReadConfined(filename, file_root_));
}

void Macro::macroset(MacroSet set) { sets_.push_back(std::move(set)); }

void Macro::reset() {
    auto fresh = std::make_unique<SmartInterp>(commands_);
    if (interp_) {
        // A reset asked for by a macro must not pull the interpreter away from
        // under the evaluation that is still running in it.
        if (busy_ > 0)
            retired_.push_back(std::move(interp_));
        else
            interp_.reset();
    }
    interp_ = std::move(fresh);
    ApplyLimit();
    DefineOwnMacros();
    std::vector<MacroSet> sets = sets_;  // a set may register another
    for (auto& set : sets) set(*this);
}

void Macro::DefineOwnMacros() {
    interp_->alias("macro", [this](const StringList& args) { return MacroCommand(args); });
    interp_->smartalias({"do"}, "script", Arity::exactly(1), [this](const StringList& args) {
        Busy busy(*this);
        interp_->eval(args[0]);
        return std::string();
    });
    interp_->smartalias({"expand"}, "text", Arity::exactly(1),
                        [this](const StringList& args) { return expandonce(args[0]); });
    interp_->smartalias({"pass"}, "", Arity::exactly(0), [this](const StringList&) { return std::to_string(pass_); });
    clone("template", "::template");
    clone("tsubst", "::tsubst");
}

void Macro::cpush(const std::string& name) { engine_->cpush(name); }
std::string Macro::cpop(const std::string& name) { return engine_->cpop(name); }
bool Macro::cis(const std::string& name) { return engine_->cis(name); }
std::string Macro::cname() { return engine_->cname(); }
void Macro::cset(const std::string& var, const std::string& value) { engine_->cset(var, value); }
std::string Macro::cget(const std::string& var) { return engine_->cget(var); }
std::string Macro::cvar(const std::string& var) { return engine_->cvar(var); }
void Macro::cappend(const std::string& text) { engine_->cappend(text); }
std::string Macro::errmode(const std::string& mode) { return engine_->errmode(mode); }
std::string Macro::lb(const std::string& bracket) { return engine_->lb(bracket); }
std::string Macro::rb(const std::string& bracket) { return engine_->rb(bracket); }
std::string Macro::textcmd() { return engine_->textcmd(); }
std::string Macro::textcmd(const std::string& command) { return engine_->textcmd(command); }
std::string Macro::where() { return engine_->where(); }

std::string Macro::eval(const std::string& script) {
    Busy busy(*this);
    return interp_->eval(script);
}

void Macro::alias(const std::string& name, tcl::Command body) { interp_->alias(name, std::move(body)); }

void Macro::proc(const std::string& name, const std::string& arglist, const std::string& body) {
    interp_->proc(name, arglist, body);
}

void Macro::clone(const std::string& name, const std::string& source) {
    if (interp_->commands() == "none") {
        // `proc` is hidden there, but the host may still call it.
        interp_->invokehidden(tcl::proc_copy(tcl::host(), source, name));
        return;
    }
    interp_->clone(name, source);
}

void Macro::ensemble(const StringList& name) { interp_->ensemble(name); }

void Macro::smartalias(const StringList& name, const std::string& syntax, int min, int max, tcl::Command body) {
    interp_->smartalias(name, syntax, Arity{min, max}, std::move(body));
}

// The `macro` macro: the processor's operations, for the macros themselves.
// Commands that macros create run a command prefix of the same interpreter;
// host commands stay out of a document's reach, and so does registering macro
// sets, which are host code.
namespace {

struct MacroOp {
    const char* name;
    Arity arity;
    const char* usage;  // the arguments, as the usage message shows them
    std::string (*run)(Macro& m, const StringList& args);
};

std::string None() { return {}; }
std::string Opt(const StringList& a) { return a.empty() ? std::string() : a[0]; }

// A command of the child that runs `prefix` there with the caller's arguments.
tcl::Command InChild(Macro& m, StringList prefix) {
    return [&m, prefix = std::move(prefix)](const StringList& a) {
        StringList words = prefix;
        words.insert(words.end(), a.begin(), a.end());
        return m.eval(tcl::merge(words));
    };
}

// In the order of the error message that lists them.
constexpr MacroOp k_macro_ops[] = {
    {"alias", Arity::at_least(2), "name target ?arg ...?",
     [](Macro& m, const StringList& a) {
         m.alias(a[0], InChild(m, StringList(a.begin() + 1, a.end())));
         return None();
     }},
    {"cappend", Arity::exactly(1), "text",
     [](Macro& m, const StringList& a) {
         m.cappend(a[0]);
         return None();
     }},
    {"cget", Arity::exactly(1), "var", [](Macro& m, const StringList& a) { return m.cget(a[0]); }},
    {"cis", Arity::exactly(1), "name",
     [](Macro& m, const StringList& a) { return std::string(m.cis(a[0]) ? "1" : "0"); }},
    {"clone", Arity::exactly(2), "name source",
     [](Macro& m, const StringList& a) {
         m.clone(a[0], a[1]);
         return None();
     }},
    {"cname", Arity::exactly(0), "", [](Macro& m, const StringList&) { return m.cname(); }},
    {"cpop", Arity::exactly(1), "name", [](Macro& m, const StringList& a) { return m.cpop(a[0]); }},
    {"cpush", Arity::exactly(1), "name",
     [](Macro& m, const StringList& a) {
         m.cpush(a[0]);
         return None();
     }},
    {"cset", Arity::exactly(2), "var value",
     [](Macro& m, const StringList& a) {
         m.cset(a[0], a[1]);
         return None();
     }},
    {"cvar", Arity::exactly(1), "var", [](Macro& m, const StringList& a) { return m.cvar(a[0]); }},
    {"ensemble", Arity::exactly(1), "name",
     [](Macro& m, const StringList& a) {
         m.ensemble(tcl::split(a[0]));
         return None();
     }},
    {"errmode", {0, 1}, "?mode?", [](Macro& m, const StringList& a) { return m.errmode(Opt(a)); }},
    {"eval", Arity::exactly(1), "script", [](Macro& m, const StringList& a) { return m.eval(a[0]); }},
    {"expand", Arity::exactly(1), "text", [](Macro& m, const StringList& a) { return m.expand(a[0]); }},
    {"expandfile", Arity::exactly(1), "filename", [](Macro& m, const StringList& a) { return m.expandfile(a[0]); }},
    {"expandonce", Arity::exactly(1), "text", [](Macro& m, const StringList& a) { return m.expandonce(a[0]); }},
    {"lb", {0, 1}, "?bracket?", [](Macro& m, const StringList& a) { return m.lb(Opt(a)); }},
    {"pass", Arity::exactly(0), "", [](Macro& m, const StringList&) { return std::to_string(m.pass()); }},
    {"proc", Arity::exactly(3), "name arglist body",
     [](Macro& m, const StringList& a) {
         m.proc(a[0], a[1], a[2]);
         return None();
     }},
    {"rb", {0, 1}, "?bracket?", [](Macro& m, const StringList& a) { return m.rb(Opt(a)); }},
    {"reset", Arity::exactly(0), "",
     [](Macro& m, const StringList&) {
         m.reset();
         return None();
     }},
    {"smartalias", Arity::at_least(5), "name syntax min max prefix ?arg ...?",
     [](Macro& m, const StringList& a) {
         int max = a[3] == "-" ? Arity::k_unbounded : ToInt(a[3]);
         m.smartalias(tcl::split(a[0]), a[1], ToInt(a[2]), max, InChild(m, StringList(a.begin() + 4, a.end())));
         return None();
     }},
    {"textcmd",
     {0, 1},
     "?command?",
     [](Macro& m, const StringList& a) { return a.empty() ? m.textcmd() : m.textcmd(a[0]); }},
    {"where", Arity::exactly(0), "", [](Macro& m, const StringList&) { return m.where(); }},
};

// "a, b, ..., or z", as Tcl's own ensembles list their subcommands.
const std::string& MacroOpNames() {
    static const std::string names = [] {
        std::string out;
        size_t n = std::size(k_macro_ops);
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) out += i + 1 == n ? ", or " : ", ";
            out += k_macro_ops[i].name;
        }
        return out;
    }();
    return names;
}

}  // namespace

std::string Macro::MacroCommand(const StringList& args) {
    if (args.empty()) WrongArgs("macro operation ?arg ...?");
    const MacroOp* op = nullptr;
    for (const auto& candidate : k_macro_ops)
        if (args[0] == candidate.name) op = &candidate;
    if (op == nullptr)
        throw Error({"TCL", "LOOKUP", "SUBCOMMAND", args[0]},
                    "unknown or ambiguous subcommand \"" + args[0] + "\": must be " + MacroOpNames());
    StringList rest(args.begin() + 1, args.end());
    if (!op->arity.accepts(rest.size()))
        WrongArgs(std::string("macro ") + op->name + (*op->usage ? std::string(" ") + op->usage : ""));
    return op->run(*this, rest);
}
