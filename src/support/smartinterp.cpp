#include "support/smartinterp.hpp"

#include <algorithm>
#include <utility>

#include "support/error.hpp"
#include "support/files.hpp"

namespace {

// Hands its argument back so that the check can stand in the initialiser list, where a bad value
// throws before any child interpreter exists.
const std::string& ValidCommands(const std::string& commands) {
    if (commands != "all" && commands != "safe" && commands != "none")
        throw Error(tier::k_assert, "invalid -commands value: \"" + commands + "\", must be all, safe or none");
    return commands;
}

bool IsLimit(const Error& e, const char* what) { return e.is({"TCL", "LIMIT", what}); }

void CheckNesting(const std::string& script) {
    // The limit follows from the stack left at this moment, with a ceiling of 1000, so it is asked
    // again for each script: a script evaluated from deep inside callbacks may be allowed fewer
    // levels.
    int limit = tcl::nesting_limit();
    if (tcl::nesting_depth(script) > limit)
        throw Error({"TCL", "LIMIT", "NESTING"},
                    "commands nested too deeply (more than " + std::to_string(limit) + " levels)");
}

// "x", "x or y", "x, y or z"; nothing at all for an empty list.
std::string FormatSubcommands(const StringList& subs) {
    if (subs.empty()) return "";
    if (subs.size() == 1) return subs.front();
    StringList head(subs.begin(), subs.end() - 1);
    return join(head, ", ") + " or " + subs.back();
}

}  // namespace

// Members are initialised in the order the class declares them, so `commands_` and `path_` must
// stay declared before `interp_`, which is created from both. "safe" and "none" both start from a
// Tcl safe interpreter and are then cut down further.
SmartInterp::SmartInterp(const std::string& commands)
    : commands_(ValidCommands(commands)),
      path_(tcl::host().unused_name("smartinterp")),
      interp_(tcl::host().create_child(path_, commands_ != "all")) {
    if (commands_ == "none") {
        // Namespaced commands are reachable by their qualified names even when
        // every global one is hidden, so they go too.
        interp_.remove_all_commands();
    } else if (commands_ == "safe") {
        // Tcl leaves its unsupported commands (an assembler, timerate...) in
        // safe interpreters; some of them bring the whole process down.
        interp_.delete_namespace("::tcl::unsupported");
    }
}

SmartInterp::~SmartInterp() = default;

std::string SmartInterp::Checked(const std::function<std::string()>& work) {
    try {
        return work();
    } catch (const Error& e) {
        // Without a limit set through limit_commands there is no count to report, so such an error
        // passes unchanged.
        if (command_limit_ <= 0 || !IsLimit(e, "COMMANDS")) throw;
        // Only the message is replaced; the code and trace are kept, so callers can still
        // recognise the limit by its code.
        throw Error(e.code(), "script took too long (more than " + std::to_string(command_limit_) + " commands)",
                    e.trace());
    }
}

std::string SmartInterp::eval(const std::string& script) {
    CheckNesting(script);
    return Checked([&] { return interp_.eval(script); });
}

std::string SmartInterp::eval_placed(const std::string& script, ScriptPlace& place) {
    size_t past = tcl::nesting_exceeded(script, tcl::nesting_limit());
    if (past != std::string::npos) {
        // The line where it goes too deep stands for the command.
        size_t from = script.rfind('\n', past);
        from = from == std::string::npos ? 0 : from + 1;
        size_t to = script.find('\n', past);
        auto head = script.begin() + static_cast<std::ptrdiff_t>(from);
        place.line = 1 + static_cast<int>(std::count(script.begin(), head, '\n'));
        place.command = script.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // Lets eval refuse the script, so that both ways of evaluating fail with the same code and
        // message.
        return eval(script);
    }
    // Nested no deeper than eval allows, as each of its commands then is.
    std::string result;
    // The script is divided before its first command runs. Commands ahead of a failing one keep
    // their effects, and the result is that of the last command, or empty when there is none.
    for (const auto& command : tcl::script_commands(script)) {
        std::string text = script.substr(command.begin, command.end - command.begin);
        try {
            // Each command runs once: compiling it would cost more than it saves.
            result = Checked([&] { return interp_.eval_once(text); });
        } catch (const Error&) {
            place = {command.line, std::move(text)};
            throw;
        }
    }
    return result;
}

std::string SmartInterp::source(const std::string& file) {
    // Tcl opens the file itself in the next step; this reading serves only the depth check. The
    // call needs `source` to be a hidden command, as Tcl makes it in safe interpreters; in an
    // "all" interpreter it has to be hidden first.
    CheckNesting(readfile(file));
    return Checked([&] { return invokehidden({"source", "-encoding", "utf-8", file}); });
}

void SmartInterp::limit_commands(int count) {
    // Kept beside Tcl's own limit because Checked needs the number for its message; the two must
    // change together.
    command_limit_ = count;
    interp_.limit_commands(count);
}

void SmartInterp::alias(const std::string& name, tcl::Command body) {
    plain_[name] = std::move(body);
    // The captured `this` stays valid because a SmartInterp cannot be copied or moved.
    interp_.create_command(name, [this, name](const StringList& args) {
        std::string own = name;  // the command may be replaced while it runs
        return RunPlainAlias(own, args);
    });
}

std::string SmartInterp::RunPlainAlias(const std::string& name, const StringList& args) {
    auto it = plain_.find(name);
    if (it == plain_.end()) return {};
    tcl::Command body = it->second;  // survives a redefinition from inside the body
    return body(args);
}

std::string SmartInterp::invokehidden(const StringList& words) {
    // Goes through the host, since a child cannot invoke its own hidden commands by name. The "--"
    // keeps a command word that begins with a dash from being read as an option.
    StringList call{"interp", "invokehidden", path_, "-global", "--"};
    call.insert(call.end(), words.begin(), words.end());
    return tcl::host().call(call);
}

void SmartInterp::hide(const std::string& name) { tcl::host().call({"interp", "hide", path_, name}); }

void SmartInterp::expose(const std::string& name) { tcl::host().call({"interp", "expose", path_, name}); }

void SmartInterp::proc(const std::string& name, const std::string& arglist, const std::string& body) {
    // Passed as separate words, so braces or blanks in the body need no quoting.
    interp_.call({"proc", name, arglist, body});
}

void SmartInterp::clone(const std::string& src_proc, const std::string& target_proc) {
    interp_.call(tcl::proc_copy(tcl::host(), target_proc, src_proc));
}

void SmartInterp::CheckParent(const StringList& name) const {
    if (name.size() < 2) return;
    // Only the direct parent is looked up: {"a", "b", "c"} needs {"a", "b"} to be an ensemble.
    // Callers check before they touch the table, so a refused name leaves it unchanged.
    StringList parent(name.begin(), name.end() - 1);
    auto it = table_.find(parent);
    if (it == table_.end() || !it->second.is_ensemble)
        throw Error(tier::k_assert, "parent is not an ensemble: \"" + join(parent, " ") + "\"");
}

void SmartInterp::AddToParent(const StringList& name) {
    if (name.size() < 2) return;
    StringList parent(name.begin(), name.end() - 1);
    // Declaring a subcommand again keeps its place rather than listing it twice.
    ladd(table_[parent].subcommands, {name.back()});
}

void SmartInterp::ensemble(const StringList& name) {
    precond(!name.empty(), "ensemble name is empty");
    CheckParent(name);
    Entry entry;
    entry.is_ensemble = true;
    table_[name] = std::move(entry);
    AddToParent(name);
    // Ensembles further down get no Tcl command of their own; they are reached through the first
    // word.
    if (name.size() == 1) {
        interp_.create_command(name.front(), [this, name](const StringList& args) {
            StringList own = name;
            return Dispatch(own, args);
        });
    }
}

void SmartInterp::smartalias(const StringList& name, const std::string& syntax, Arity arity, tcl::Command body) {
    precond(!name.empty(), "smartalias name is empty");
    CheckParent(name);
    std::string full = join(name, " ");
    Entry entry;
    entry.arity = arity;
    entry.body = std::move(body);
    entry.syntax = syntax.empty() ? full : full + " " + syntax;
    table_[name] = std::move(entry);
    AddToParent(name);
    interp_.create_command(full, [this, name](const StringList& args) {
        StringList own = name;
        return Dispatch(own, args);
    });
}

// Walks down the ensembles from `name`, taking one argument per level, then runs
// the smart alias that it reaches.
std::string SmartInterp::Dispatch(StringList name, const StringList& args) {
    // Index of the first argument not yet used as a subcommand. For {"cfg"} called with "get k",
    // where "cfg get" is an alias, "get" extends the name, `next` becomes 1 and the body receives
    // only "k".
    size_t next = 0;
    while (true) {
        auto it = table_.find(name);
        precond(it != table_.end(), "no declared command: \"" + join(name, " ") + "\"");
        if (!it->second.is_ensemble) break;
        if (next == args.size())
            throw Error(tier::k_invalid, "wrong # args: should be \"" + join(name, " ") + " subcommand ?arg arg...?\"");
        // Taken before the name grows, so that a bad word is answered with the choices of the
        // ensemble that was asked.
        const StringList& subs = it->second.subcommands;
        const std::string& sub = args[next++];
        name.push_back(sub);
        if (table_.find(name) == table_.end())
            throw Error(tier::k_invalid, "bad subcommand \"" + sub + "\": must be " + FormatSubcommands(subs));
    }
    const Entry& entry = table_.at(name);
    // Subcommand words do not count towards the arity.
    if (!entry.arity.accepts(args.size() - next))
        throw Error(tier::k_user, "wrong # args: should be \"" + entry.syntax + "\"");
    tcl::Command body = entry.body;  // survives a redeclaration from inside the body
    StringList rest(args.begin() + static_cast<long>(next), args.end());
    // An alias declared without a body still checks its arguments, then returns an empty result.
    return body ? body(rest) : std::string();
}
