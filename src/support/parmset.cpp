/*
 * Keeps a set of named parameters, each with a validator and a default in one map and its current
 * value in another. Values go through the validator before they are stored, so both maps hold the
 * form it returns. Saving writes the values that differ from their defaults as "parm name value"
 * lines; loading runs such a file as a script whose parm command calls back into set. Two flags
 * shared by load, set and clear decide whether bad entries are skipped and whether the notify
 * callback runs.
 */
#include "support/parmset.hpp"

#include <utility>

#include "support/callwith.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/smartinterp.hpp"
#include "support/tcl.hpp"
#include "support/tcl_unicode.hpp"

namespace parmset {

// Accepts any value and returns it unchanged.
Validator string_type() {
    return [](const std::string& value) { return value; };
}

}  // namespace parmset

namespace {

// A parameter file holds one line per parameter; no real one comes near this.
constexpr int k_command_limit = 100000;

// Whitespace as Tcl's \s sees it, so that any Unicode blank counts.
bool HasWhitespace(const std::string& text) { return tcl::any_char(text, tcl::CharClass::space); }

// Puts the load-time flags back however `load` ends.
class FlagRestorer {
public:
    FlagRestorer(bool& ignore, bool& notify) : ignore_(ignore), notify_(notify) {}
    // Writes the fixed resting values, not the ones found on entry: errors reported, notifications
    // on.
    ~FlagRestorer() {
        ignore_ = false;
        notify_ = true;
    }

private:
    bool& ignore_;
    bool& notify_;
};

}  // namespace

ParmSet::ParmSet(Notify notify) : notify_(std::move(notify)) {}

void ParmSet::set_notify(Notify notify) { notify_ = std::move(notify); }

// Defining a name again replaces its validator and default and resets its current value, without a
// notification.
void ParmSet::define(const std::string& name, Validator type, const std::string& default_value) {
    if (name.empty() || HasWhitespace(name))
        throw Error(tier::k_assert, "Parameter name contains whitespace: \"" + name + "\"");
    std::string value;
    try {
        value = type(default_value);
    } catch (const Error& e) {
        // Only a rejection by the validator is reworded; other errors pass through as they are.
        if (!e.is(tier::k_invalid)) throw;
        plain_error("Invalid default value, parm '" + name + "': " + e.message());
    }
    schema_[name] = Schema{std::move(type), value};
    values_[name] = value;
}

bool ParmSet::exists(const std::string& name) const { return schema_.count(name) != 0; }

const ParmSet::Validator& ParmSet::type(const std::string& name) const {
    auto it = schema_.find(name);
    precond(it != schema_.end(), "No such parameter: " + name);
    return it->second.type;
}

const std::string& ParmSet::getdefault(const std::string& name) const {
    auto it = schema_.find(name);
    precond(it != schema_.end(), "No such parameter: " + name);
    return it->second.default_value;
}

StringList ParmSet::names(const std::string& pattern) const {
    StringList out;
    for (const auto& [name, schema] : schema_)
        if (tcl::string_match(pattern, name)) out.push_back(name);
    tcl::dictionary_sort(out);
    return out;
}

// An unknown name gives an empty string here, whereas type and getdefault raise.
std::string ParmSet::get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

// The validator runs before the map is touched, so a rejected value leaves the old one in place.
// The callback runs even when the new value equals the old.
void ParmSet::set(const std::string& name, const std::string& value) {
    auto it = schema_.find(name);
    if (it == schema_.end()) {
        // In a forgiving load, an unknown name or a rejected value is dropped and the script goes
        // on to its next line.
        if (ignore_set_errors_) return;
        throw Error(tier::k_invalid, "No such parameter: " + name);
    }
    std::string canonical;
    try {
        canonical = it->second.type(value);
    } catch (const Error& e) {
        if (!e.is(tier::k_invalid)) throw;
        if (ignore_set_errors_) return;
        throw Error(tier::k_invalid, "Parm '" + name + "': " + e.message());
    }
    values_[name] = std::move(canonical);
    if (call_notify_) callwith(notify_, name);
}

void ParmSet::clear() {
    for (const auto& [name, schema] : schema_) values_[name] = schema.default_value;
    if (call_notify_) callwith(notify_, std::string());
}

std::string ParmSet::list(const std::string& pattern) const {
    StringList matching = names(pattern);
    size_t width = lmaxlen(matching);
    std::string out;
    for (const auto& name : matching) out += pad(name, width) + " " + tcl::element(get(name)) + "\n";
    return out;
}

void ParmSet::save(const std::string& file, const std::string& header) const {
    StringList all = names();
    size_t width = lmaxlen(all);
    std::string text;
    // Like Tcl's split, an empty header has no lines at all.
    if (!header.empty())
        for (const auto& line : split(header, '\n')) text += "# " + line + "\n";
    text += "# " + local_timestamp() + "\n";
    text += "\n";
    for (const auto& name : all) {
        const std::string& value = get(name);
        // A value at its default gets no line, which works because load resets everything to
        // defaults first. If the default later changes from 10 to 20, a file saved at 10 then
        // loads as 20.
        if (value == getdefault(name)) continue;
        text += "parm " + pad(name, width) + " " + tcl::element(value) + "\n";
    }
    text += "\n";
    text += "# End of file\n";
    replacefile(file, text);
}

void ParmSet::load(const std::string& file, bool forgiving) {
    if (!file_exists(file)) throw Error(tier::k_parmset_nofile, "No such file: \"" + os::normalize(file) + "\"");

    auto saved = values_;
    bool failed = false;
    std::string failure;
    {
        SmartInterp interp("none");
        interp.limit_commands(k_command_limit);
        interp.smartalias({"parm"}, "name value", Arity::exactly(2), [this](const StringList& args) {
            // A "\u0000" in the file reaches us in Tcl's own form; values are UTF-8 proper.
            set(tcl::external_text(args[0]), tcl::external_text(args[1]));
            return std::string();
        });
        FlagRestorer restore(ignore_set_errors_, call_notify_);
        // Must come before clear, which would otherwise notify in the middle of the load.
        call_notify_ = false;
        clear();
        ignore_set_errors_ = forgiving;
        try {
            interp.source(file);
        } catch (const Error& e) {
            failed = true;
            failure = e.message();
        }
    }
    // By now the flags are back at rest. A failed load puts back the earlier values and raises
    // without notifying; a successful one notifies once, with an empty name.
    if (failed) {
        values_ = std::move(saved);
        throw Error(tier::k_parmset_badfile, "Error, " + failure + ", in \"" + os::normalize(file) + "\"");
    }
    callwith(notify_, std::string());
}

// Splits at the last dot: "a.b.c" has parent "a.b" and tail "c". Without a dot the parent is empty
// and the tail is the whole name.
std::string ParmSet::parent(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string ParmSet::tail(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}
