#include "docs/expander.hpp"

#include <map>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/tcl.hpp"

namespace {

// Where an expansion is: character index from 0, line from 1, column from 0.
struct Loc {
    long ch = 0;
    long line = 1;
    long col = 0;
};

struct Context {
    std::string name;
    std::string output;
    std::map<std::string, std::string> vars;
    bool has_loc = false;  // only an expansion's own context counts locations
    Loc loc;
};

// Characters of text in Tcl's own form: every byte but the continuation bytes
// of a multi-byte sequence begins one (NUL is C0 80, and a character beyond
// U+FFFF is two three-byte halves, each a character to Tcl).
long CountChars(const char* p, size_t n) {
    long count = 0;
    for (size_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return count;
}

// Byte length of the first `chars` characters of `text`.
size_t PrefixBytes(const std::string& text, long chars) {
    size_t i = 0;
    for (long seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars) break;
    }
    return i;
}

// At most 30 bytes of `text`, whole characters, with "..." when cut.
std::string DisplayOf(const std::string& text) {
    if (text.size() <= 30) return text;
    size_t end = 31;
    do {
        --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    } while (end > 30);
    return text.substr(0, end) + "...";
}

bool IsErrmode(const std::string& mode) {
    return mode == "macro" || mode == "nothing" || mode == "error" || mode == "fail";
}

class NativeExpander final : public Expander {
public:
    explicit NativeExpander(std::string name) : name_(std::move(name)) {
        contexts_.push_back(Context{":0", {}, {}, false, {}});
    }

    void set_evaluator(Evaluate evaluate) override { evaluate_ = std::move(evaluate); }

    std::string expand(const std::string& text) override;

    void setbrackets(const std::string& left, const std::string& right) override {
        lb_ = left;
        rb_ = right;
    }
    std::string lb(const std::string& bracket) override {
        if (!bracket.empty()) lb_ = bracket;
        return lb_;
    }
    std::string rb(const std::string& bracket) override {
        if (!bracket.empty()) rb_ = bracket;
        return rb_;
    }
    std::string errmode(const std::string& mode) override {
        if (!mode.empty()) {
            if (!IsErrmode(mode)) plain_error(name_ + " errmode: Invalid error mode: " + mode);
            errmode_ = mode;
        }
        return errmode_;
    }
    std::string textcmd() override { return textcmd_; }
    std::string textcmd(const std::string& command) override {
        textcmd_ = command;
        return textcmd_;
    }

    void cpush(const std::string& name) override { contexts_.push_back(Context{name, {}, {}, false, {}}); }
    std::string cpop(const std::string& name) override {
        if (contexts_.size() == 1) plain_error(name_ + " cpop underflow on '" + name + "'");
        if (Top().name != name) plain_error(name_ + " cpop context mismatch: expected " + Top().name + ", got " + name);
        std::string result = std::move(Top().output);
        contexts_.pop_back();
        return result;
    }
    bool cis(const std::string& name) override { return Top().name == name; }
    std::string cname() override { return Top().name; }
    void cset(const std::string& var, const std::string& value) override { Top().vars[var] = value; }
    std::string cget(const std::string& var) override {
        auto it = Top().vars.find(var);
        if (it == Top().vars.end())
            plain_error(name_ + " cget: " + var + " doesn't exist in this context (" + std::to_string(level()) + ")");
        return it->second;
    }
    std::string cvar(const std::string& var) override {
        if (Top().vars.find(var) == Top().vars.end())
            plain_error(name_ + " cvar: " + var + " doesn't exist in this context");
        // The name the variable had in tcllib's engine, which macros may have kept.
        return "::textutil::expander::Info(" + name_ + "-data-" + std::to_string(level()) + "-" + var + ")";
    }
    void cappend(const std::string& text) override { Top().output += text; }
    std::string where() override {
        Loc l = LocGet();
        return std::to_string(l.ch) + " " + std::to_string(l.line) + " " + std::to_string(l.col);
    }
    int level() override { return static_cast<int>(contexts_.size()) - 1; }

private:
    Context& Top() { return contexts_.back(); }

    // The innermost context that counts locations, or -1.
    int LocLevel() const {
        for (int level = static_cast<int>(contexts_.size()) - 1; level > 0; --level)
            if (contexts_[static_cast<size_t>(level)].has_loc) return level;
        return -1;
    }
    Loc LocGet() const {
        int level = LocLevel();
        return level < 0 ? Loc{} : contexts_[static_cast<size_t>(level)].loc;
    }
    // Advances the location over `n` bytes of text at `p`.
    void LocUpdate(const char* p, size_t n) {
        int level = LocLevel();
        if (level < 0) return;
        Loc& loc = contexts_[static_cast<size_t>(level)].loc;
        long chars = CountChars(p, n);
        long lines = 0;
        size_t last_nl = std::string::npos;
        for (size_t i = 0; i < n; ++i)
            if (p[i] == '\n') {
                ++lines;
                last_nl = i;
            }
        loc.ch += chars;
        loc.line += lines;
        if (lines)
            loc.col = CountChars(p + last_nl + 1, n - last_nl - 1);
        else
            loc.col += chars;
    }
    void LocUpdate(const std::string& s) { LocUpdate(s.data(), s.size()); }

    // Evaluates `script`; false with the reason in `result` when it fails.
    bool Run(const std::string& script, std::string& result) {
        try {
            result = evaluate_(script);
            return true;
        } catch (const Error& e) {
            result = e.message();
            return false;
        }
    }

    // Reports a failure of `command` by the error mode: raises in mode "fail",
    // else puts what the mode says into the output.
    void HandleError(const std::string& title, const std::string& command, const std::string& message) {
        if (errmode_ == "nothing") return;
        if (errmode_ == "macro") {
            cappend(lb_ + command + rb_);
            return;
        }
        Loc l = LocGet();
        std::string where =
            "Error in " + title + " at line " + std::to_string(l.line) + ", column " + std::to_string(l.col) + ":\n";
        std::string shown = lb_ + DisplayOf(command) + rb_ + "\n--> " + message;
        if (errmode_ == "error") {
            cappend("\n=================================\n");
            cappend("*** " + where);
            cappend("*** " + shown + "\n");
            cappend("=================================\n");
            return;
        }
        plain_error(where + shown);
    }

    // The macro that begins at `pos` (its left bracket) of `text`, without its
    // brackets: taken through the next right bracket, and through the one after
    // that while it is no complete command.  `pos` moves past it; false, with
    // the message in `macro`, when the text ends first.
    bool GetMacro(const std::string& text, size_t& pos, std::string& macro) {
        size_t start = pos;
        size_t scan = pos + lb_.size();
        while (scan < text.size()) {
            size_t r = rb_.empty() ? std::string::npos : text.find(rb_, scan);
            bool bracketed = r != std::string::npos || rb_.empty();
            scan = r == std::string::npos ? text.size() : r + rb_.size();
            if (!bracketed) break;
            size_t inner = start + lb_.size();
            macro.assign(text, inner, scan - rb_.size() - inner);
            if (Complete(macro)) {
                pos = scan;
                return true;
            }
        }
        pos = text.size();
        std::string taken = text.substr(start);
        if (CountChars(taken.data(), taken.size()) > 40) taken = taken.substr(0, PrefixBytes(taken, 40)) + "...\n";
        macro = "Unexpected EOF in macro:\n" + taken;
        return false;
    }

    // A macro is complete when it would be complete inside a command substitution.
    bool Complete(const std::string& macro) {
        // Words without quotes, braces, brackets, backslashes, comments or
        // variables always make a complete command: most macros are such.
        if (macro.find_first_of("\"{}[]\\#$") == std::string::npos) return true;
        // Tcl's parser recurses once per nesting level: a macro nested too
        // deeply for it is taken as it stands, and its evaluation refuses it.
        if (tcl::nesting_depth(macro) > tcl::nesting_limit()) return true;
        probe_.assign("puts [");
        probe_ += macro;
        probe_ += ']';
        return tcl::command_complete(probe_);
    }

    std::string name_;
    Expander::Evaluate evaluate_;
    std::string lb_ = "[";
    std::string rb_ = "]";
    std::string errmode_ = "fail";
    std::string textcmd_;
    std::vector<Context> contexts_;
    std::string probe_;
};

std::string NativeExpander::expand(const std::string& text) {
    cpush("expand");
    cset("lb", lb_);
    cset("rb", rb_);
    Top().has_loc = true;
    size_t start_level = contexts_.size();

    size_t pos = 0;
    std::string macro, result;
    while (pos < text.size()) {
        size_t found = lb_.empty() ? std::string::npos : text.find(lb_, pos);
        size_t plain_end = found == std::string::npos ? text.size() : found;
        if (plain_end > pos) {
            if (textcmd_.empty()) {
                Top().output.append(text, pos, plain_end - pos);
            } else {
                std::string plain = text.substr(pos, plain_end - pos);
                std::vector<std::string> tc = tcl::split(textcmd_);
                tc.push_back(plain);
                std::string command = tcl::merge(tc);
                if (Run(command, result))
                    cappend(result);
                else {
                    HandleError("plain text", command, result);
                    cappend(plain);
                }
            }
            LocUpdate(text.data() + pos, plain_end - pos);
            pos = plain_end;
            if (pos == text.size()) break;
        }
        if (!GetMacro(text, pos, macro)) {
            HandleError("reading macro", "", macro);
            continue;
        }
        if (Run(macro, result)) {
            cappend(result);
            LocUpdate(lb_);
            LocUpdate(macro);
            LocUpdate(rb_);
            continue;
        }
        HandleError("macro", macro, result);
    }

    size_t now = contexts_.size();
    if (now > start_level) {
        size_t n = now - start_level;
        std::string names;
        for (size_t i = start_level; i < now; ++i) names += (i > start_level ? "," : "") + contexts_[i].name;
        plain_error(n == 1 ? "The following context pushed by the macros was not popped: " + names + "."
                           : "The following contexts pushed by the macros were not popped: " + names + ".");
    }
    if (now < start_level) {
        size_t n = start_level - now;
        plain_error("The macros popped " + std::to_string(n) + " more " + (n == 1 ? "context" : "contexts") +
                    " than they had pushed.");
    }
    lb(cget("lb"));
    rb(cget("rb"));
    return cpop("expand");
}

}  // namespace

std::unique_ptr<Expander> Expander::native(std::string name) {
    return std::make_unique<NativeExpander>(std::move(name));
}
