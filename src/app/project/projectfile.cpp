#include "app/project/projectfile.hpp"

#include <functional>
#include <map>
#include <optional>

#include "app/project/version.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/prepare.hpp"
#include "support/smartinterp.hpp"
#include "support/stampcache.hpp"
#include "support/tcl.hpp"

namespace project {

namespace {

const StringList k_commands = {"project", "homepage", "app", "provide", "require", "dist"};

// An unknown option of a project-file command: then the word, and the options
// there are.
const ErrorCode k_unknown_option{"INVALID", "OPTION"};
// Tcl's code for a command that does not exist: then the command's name.
const ErrorCode k_unknown_command{"TCL", "LOOKUP", "COMMAND"};

// The options of a project-file command.  An unknown word among them fails
// with the option loop's message, and with the code words INVALID OPTION, the
// word and the options there are, from which the report makes its suggestion.
void ReadOptions(StringList& opts, const OptionHandlers& handlers) {
    const StringList given = opts;
    try {
        foroption(opts, handlers, true);
    } catch (const Error& e) {
        if (!e.is(tier::k_invalid) || given.size() <= opts.size()) throw;
        const std::string& word = given[given.size() - opts.size() - 1];
        if (e.message() != "Unknown option: \"" + word + "\"") throw;
        ErrorCode code = k_unknown_option;
        code.push_back(word);
        for (const auto& [option, handler] : handlers) code.push_back(option);
        throw Error(code, e.message());
    }
}

// How a statement is shown: its first line, cut short when it is long, and
// " ..." when it goes on.
std::string Statement(const std::string& command) {
    constexpr size_t k_shown = 100;  // characters
    size_t eol = command.find('\n');
    std::string first = command.substr(0, eol);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t' || first.back() == '\\')) first.pop_back();
    bool more = eol != std::string::npos && !trim(command.substr(eol)).empty();
    if (char_length(first) > k_shown) {
        size_t chars = 0, i = 0;
        for (; i < first.size(); ++i) {
            if ((static_cast<unsigned char>(first[i]) & 0xC0) != 0x80 && chars++ == k_shown) break;
        }
        first.resize(i);
        more = true;
    }
    return more ? first + " ..." : first;
}

// A mistake in the project file as the user reads it: the file's name and
// Tcl's message, the line and statement where it is, and the command or
// option that was meant when one is close to what the file says.
// Control characters and terminal escapes that the file holds are shown as
// escapes: the console shows the mistake, it does not obey it.
std::string ProjectFileReport(const Error& e, const ScriptPlace& place) {
    std::string report = std::string("Error in ") + k_project_file + ": " + escape_controls(e.message());
    if (place.line > 0)
        report += "\n    at line " + std::to_string(place.line) + ": " + escape_controls(Statement(place.command));
    const StringList& c = e.code();
    std::string hint;
    if (e.is(k_unknown_command) && c.size() > k_unknown_command.size()) {
        hint = did_you_mean(c[k_unknown_command.size()], k_commands);
    } else if (e.is(k_unknown_option) && c.size() > k_unknown_option.size()) {
        hint = did_you_mean(c[k_unknown_option.size()], StringList(c.begin() + k_unknown_option.size() + 1, c.end()));
    }
    if (!hint.empty()) report += "\n" + hint;
    return report;
}

using Body = std::function<std::string(const StringList& args)>;
// Declares one project-file command: `name` with its usage and argument count.
using Declare = std::function<void(const std::string& name, const std::string& syntax, Arity arity, Body body)>;

// The six commands, each filling `m`.
void DefineCommands(const Declare& declare, Metadata& m) {
    // project project version description
    declare("project", "project version description", Arity::exactly(3), [&m](const StringList& args) {
        if (!m.project.empty()) throw Error(tier::k_syntax, "Multiple \"project\" statements in file");
        std::string name = args[0], ver = args[1], desc = args[2];
        prepare("project", name, {prep::required(), prep::file()});
        prepare("version", ver, {prep::type(version::validate)});
        prepare("description", desc, {prep::required(), prep::tighten()});
        m.project = name;
        m.version = ver;
        m.description = desc;
        return std::string();
    });

    // homepage url
    declare("homepage", "url", Arity::exactly(1), [&m](const StringList& args) {
        m.homepage = trim(args[0]);
        return std::string();
    });

    // app name ?options...?
    declare("app", "name ?options...?", Arity::at_least(1), [&m](const StringList& args) {
        StringList opts(args.begin() + 1, args.end());
        App app;
        ReadOptions(opts, {{"-gui", [&] { app.gui = true; }},
                           {"-exetype", [&] {
                                app.exetype = lshift(opts);
                                prepare("exetype", app.exetype, {prep::oneof({"kit", "exe"})});
                            }}});
        app.name = args[0];
        prepare("name", app.name, {prep::required(), prep::file()});
        m.add_app(std::move(app));
        return std::string();
    });

    // provide name
    declare("provide", "name", Arity::exactly(1), [&m](const StringList& args) {
        std::string name = args[0];
        prepare("name", name, {prep::required(), prep::file()});
        m.add_provide(name);
        return std::string();
    });

    // require name version ?options?
    declare("require", "name version ?options?", Arity::at_least(2), [&m](const StringList& args) {
        StringList opts(args.begin() + 2, args.end());
        Require req;
        ReadOptions(opts, {{"-local", [&] { req.local = true; }}});
        req.name = args[0];
        req.version = args[1];
        prepare("name", req.name, {prep::required()});
        prepare("version", req.version, {prep::type(version::rqmt_validate)});
        m.add_require(std::move(req));
        return std::string();
    });

    // dist name patterns
    declare("dist", "name patterns", Arity::exactly(2), [&m](const StringList& args) {
        std::string name = args[0];
        prepare("name", name, {prep::required()});
        std::string testname = dist_expand(name);
        prepare("testname", testname, {prep::file()});
        if (!m.add_dist({.name = name, .patterns = args[1]}))
            throw Error(tier::k_syntax, "Duplicate distribution: \"" + name + "\"");
        return std::string();
    });
}

}  // namespace

namespace {

// One call of a project-file command as the script made it: the name and the
// words after it, all substitutions done.
using Call = StringList;

// Evaluates `script`, noting every command call that succeeded in `calls`.
Metadata Evaluate(const std::string& script, std::vector<Call>* calls) {
    Metadata meta;
    SmartInterp interp("none");
    // A project file is declarations, about one command a line: no real one
    // comes near this, and a generated one of 100,000 lines still loads.
    interp.limit_commands(1000000);
    DefineCommands(
        [&](const std::string& name, const std::string& syntax, Arity arity, Body body) {
            interp.smartalias({name}, syntax, arity, [=](const StringList& tcl_args) {
                // The values leave Tcl here: a NUL or a character beyond
                // U+FFFF becomes plain UTF-8, as files and the console take it.
                StringList args;
                for (const auto& a : tcl_args) args.push_back(tcl::external_text(a));
                std::string result = body(args);
                if (calls) {
                    calls->push_back({name});
                    calls->back().insert(calls->back().end(), args.begin(), args.end());
                }
                return result;
            });
        },
        meta);
    ScriptPlace place;
    // An editor's UTF-8 byte-order mark is no part of the first command.
    const std::string_view k_bom = "\xEF\xBB\xBF";
    const std::string text = script.compare(0, k_bom.size(), k_bom) == 0 ? script.substr(k_bom.size()) : script;
    // Whatever the file makes Tcl say (a missing brace, a variable that cannot
    // exist here) is the user's mistake in a file they wrote; only a fault of
    // this program stays what it is.
    auto report = [&](const Error& e) { return ProjectFileReport(e, place); };
    fatal_on(Tiers::all_but(tier::k_assert), report, [&] { interp.eval_placed(text, place); });
    return meta;
}

// The project-file language has no command that returns a value, no
// variables and no control flow: what a script declares is the sequence of
// its calls, which only its text and the Tcl library decide.  Running the
// same calls again through the same commands gives the same metadata without
// an interpreter.  nullopt when a call fails (the caller then evaluates the
// script, for the error exactly as it comes from there).
std::optional<Metadata> Replay(const std::vector<Call>& calls) {
    Metadata meta;
    std::map<std::string, std::pair<Arity, Body>> commands;
    DefineCommands([&](const std::string& name, const std::string&, Arity arity,
                       Body body) { commands.emplace(name, std::make_pair(arity, std::move(body))); },
                   meta);
    try {
        for (const auto& call : calls) {
            auto it = call.empty() ? commands.end() : commands.find(call.front());
            if (it == commands.end() || !it->second.first.accepts(call.size() - 1)) return std::nullopt;
            it->second.second(StringList(call.begin() + 1, call.end()));
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return meta;
}

// Calls as text: per call its number of words, then each word as its length,
// a colon and its bytes, all separated by blanks.
std::string Encode(const std::vector<Call>& calls) {
    std::string out;
    for (const auto& call : calls) {
        out += std::to_string(call.size());
        for (const auto& word : call) out += " " + std::to_string(word.size()) + ":" + word;
        out += "\n";
    }
    return out;
}

std::optional<std::vector<Call>> Decode(const std::string& text) {
    std::vector<Call> calls;
    size_t pos = 0;
    // A number followed by `sep`, at `pos`; nullopt when there is none.
    auto number = [&](char sep) -> std::optional<size_t> {
        size_t end = text.find(sep, pos);
        if (end == std::string::npos || end == pos || end - pos > 9) return std::nullopt;
        size_t n = 0;
        for (size_t i = pos; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            n = n * 10 + static_cast<size_t>(text[i] - '0');
        }
        pos = end + 1;
        return n;
    };
    while (pos < text.size()) {
        auto count = number(' ');
        if (!count || *count == 0) return std::nullopt;
        Call call;
        for (size_t i = 0; i < *count; ++i) {
            auto size = number(':');
            if (!size || *size >= text.size() - pos) return std::nullopt;
            call.push_back(text.substr(pos, *size));
            pos += *size;
            if (text[pos++] != (i + 1 < *count ? ' ' : '\n')) return std::nullopt;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// A project file whose calls take more room than this is evaluated every
// time: it would push every other project out of the cache.
constexpr size_t k_max_cached = 16 * 1024;

}  // namespace

Metadata parse(const std::string& script) { return Evaluate(script, nullptr); }

Metadata parse_file(const std::string& path, const std::string& cache) {
    // The calls a file made hold while neither it nor this program changed.
    std::optional<std::string> file_stamp = stampcache::settled_stamp(path);
    std::optional<std::string> self_stamp = stampcache::self_stamp();
    std::optional<std::string> stamp;
    if (file_stamp && self_stamp) stamp = *file_stamp + " " + *self_stamp;
    std::string key = "project " + path;
    if (stamp) {
        if (auto text = stampcache::recall(cache, key, *stamp)) {
            if (auto calls = Decode(*text)) {
                if (auto meta = Replay(*calls)) return std::move(*meta);
            }
        }
    }
    std::vector<Call> calls;
    // A file its user may not read is a mistake of the tree, not of tavel.
    std::string text =
        fatal_on({tier::k_posix}, std::string("Error in ") + k_project_file + ": ", [&] { return readfile(path); });
    Metadata meta = Evaluate(text, &calls);
    if (stamp) {
        std::string text = Encode(calls);
        if (text.size() <= k_max_cached) stampcache::remember(cache, key, *stamp, text);
    }
    return meta;
}

}  // namespace project
