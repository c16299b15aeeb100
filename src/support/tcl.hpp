// A thin, exception-safe layer over the Tcl 8.6 C library: reference-counted
// objects, owned interpreters, host commands written in C++, and the Tcl rules
// (lists, string match, dictionary order, file names, script parsing) that the
// program relies on.  Tcl's package version rules are in tcl_version.hpp, its
// Unicode character classes and case rules in tcl_unicode.hpp, its glob in
// tcl_glob.hpp, all three built on this.
//
// This wrapper (tcl.cpp) is the only place that sees the Tcl C API:
// everything else works with these types and functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/error.hpp"

// The Tcl library's own types, known here by name only.
struct Tcl_Obj;
struct Tcl_Interp;

namespace tcl {

// Remembers the running executable's name for the Tcl library, which is set up
// on first use (runs that need no Tcl never pay for it).
void find_executable(const char* argv0);
// Sets up the Tcl library once; every operation here calls it first.
void ensure_initialised();

// Holds one reference to a Tcl_Obj.
class Obj {
public:
    Obj() = default;
    explicit Obj(Tcl_Obj* p);
    explicit Obj(const std::string& s);
    Obj(const Obj& o) : Obj(o.p_) {}
    Obj(Obj&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Obj& operator=(Obj o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Obj();
    Tcl_Obj* get() const { return p_; }
    std::string str() const;
    static Obj list(const std::vector<std::string>& items);

private:
    Tcl_Obj* p_ = nullptr;
};

// The error that a failed evaluation left in `interp`: its result as message,
// its -errorcode words as code and its -errorinfo as trace.
Error error_from(Tcl_Interp* interp);

// A C++ command body: receives the words after the command name, returns the result.
using Command = std::function<std::string(const std::vector<std::string>& args)>;

// Owns one Tcl interpreter (deleted once, with Tcl_Preserve/Tcl_Release around use).
class Interp {
public:
    // A new master interpreter with every standard command (no script library).
    Interp();
    // Takes ownership of an interpreter created elsewhere (for example a child).
    explicit Interp(Tcl_Interp* adopted);
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;
    Interp(Interp&& other) noexcept : ip_(other.ip_), library_(other.library_), scripts_(std::move(other.scripts_)) {
        other.ip_ = nullptr;
    }
    Interp& operator=(Interp&&) = delete;
    ~Interp();

    Tcl_Interp* get() const { return ip_; }

    // Evaluates a script at global level; raises the interpreter's error.
    std::string eval(const std::string& script);
    // Evaluates a script at global level without compiling it, for a script
    // that runs once; raises the interpreter's error.
    std::string eval_once(const std::string& script);
    // Evaluates one command whose words are given literally.
    std::string call(const std::vector<std::string>& words);
    // Creates (or replaces) a command carried out by C++.  Errors raised by the
    // body come back out of the evaluation with their code unchanged.
    void create_command(const std::string& name, Command body);
    bool has_command(const std::string& name) const;
    // `prefix` followed by a number, chosen so that no command of that name, nor
    // of that name followed by any of `suffixes`, exists yet.
    std::string unused_name(const std::string& prefix, const std::vector<std::string>& suffixes = {}) const;
    // Loads the script library (Tcl_Init); needed before `package require`.
    void init_library();

    // A child interpreter of this one named `path`: "safe" with Tcl's safe
    // command set, otherwise ordinary.  No child can change the process's
    // system encoding: `encoding system` only reports it there, and so it does
    // in every interpreter that the child's scripts create.
    Interp create_child(const std::string& path, bool safe);
    bool is_safe() const;
    // The interpreter this one is a child of (nullptr for a master).
    Tcl_Interp* parent() const;
    // Hides every command of the global namespace (the host can still invoke
    // them) and deletes every other namespace with its commands, so that only
    // commands created afterwards can be called by a script.
    void remove_all_commands();
    // Deletes a namespace and everything in it, if it exists.
    void delete_namespace(const std::string& name);
    // Caps the number of commands the interpreter may run in all (0: no cap).
    // Going over fails the evaluation with TCL LIMIT COMMANDS.
    void limit_commands(int count);
    // Ends every evaluation that is still running `ms` milliseconds from now
    // (0: no such end).  Going over fails it with TCL LIMIT TIME.
    void limit_time(long ms);
    // Caps the nesting of evaluations (Tcl's recursion limit).
    void limit_nesting(int levels);

private:
    Tcl_Interp* ip_;
    bool library_ = false;
    // Short scripts evaluated here, kept with the bytecode that Tcl compiled
    // for them: a document evaluates the same macro texts again and again.
    std::unordered_map<std::string, Obj> scripts_;
};

// The process-wide host interpreter, created on first use, without the script
// library.  Safe children are created under it.
Interp& host();

// A four-word command text `proc name arglist body` that defines the procedure
// `name` of `interp` (resolved from the global namespace) in any interpreter:
// the name without namespace qualifiers, parameters with a default written as
// {name default}.  Raises the interpreter's error when `name` is no procedure.
std::string getproc(Interp& interp, const std::string& name);
// The same four words, with `as` in place of the name: evaluated (or invoked
// hidden) in another interpreter, they define a copy of the procedure there.
std::vector<std::string> proc_copy(Interp& interp, const std::string& name, const std::string& as);

// The Tcl library's version.
std::pair<int, int> version();
// A signal as Tcl's exec reports a child killed by it: its name ("SIGKILL")
// and its description ("kill signal").
std::string signal_id(int sig);
std::string signal_message(int sig);
// A Tcl boolean (1, 0, true, no, on...); nullopt for anything else.
std::optional<bool> to_boolean(const std::string& text);
// A Tcl integer; raises Tcl's error for anything else.
int to_int(const std::string& text);

// How deeply brackets, braces and parentheses nest in `script`, backslash
// escapes skipped.  Tcl's parser recurses once per level, so this bounds the
// stack that parsing the script can take.
int nesting_depth(const std::string& script);
// The deepest nesting that may be evaluated here: fixed, but lower when the
// process's stack is too small for it.
int nesting_limit();

// Lists.
std::string merge(const std::vector<std::string>& items);  // Tcl_Merge
std::string element(const std::string& item);              // one list element
std::vector<std::string> split(const std::string& list);   // raises on a malformed list

// string match (case-sensitive unless `nocase`).
bool string_match(const std::string& pattern, const std::string& text, bool nocase = false);

// lsort -dictionary; the items keep their bytes, whatever they are.
void dictionary_sort(std::vector<std::string>& items);

// A name from the system (a file name, as the directory lists it) read in
// the system encoding, as Tcl reads it and as glob matches it.
std::string system_name(const std::string& native);
// `dir` and the relative path `tail` joined as Tcl's `file join` joins them.
std::string join_path(const std::string& dir, const std::string& tail);

// Text in and out of Tcl's own form.  Tcl holds a NUL character as the bytes
// C0 80 and a character beyond U+FFFF as two three-byte halves; internal_text
// reads UTF-8 as Tcl reads a UTF-8 file (a byte that is no UTF-8 stands for
// itself, as in ISO 8859-1), external_text gives UTF-8 proper.  Text of ASCII
// characters other than NUL is the same in both forms and passes untouched.
std::string internal_text(const std::string& utf8);
std::string external_text(const std::string& internal);

// One command of a script as Tcl's parser divides the script: the bytes from
// `begin` to `end` are the command's words (leading blanks and comments left
// out, and the newline or semicolon that ends it too), and `line` is the line
// it begins on, 1 for the first.
struct ScriptCommand {
    size_t begin = 0;
    size_t end = 0;
    int line = 1;
};
// The commands of `script` in order, empty ones left out.  A command that does
// not parse is the last one and runs to the end of the script: evaluating it
// raises the parser's error.  The parser recurses once per nesting level:
// check tcl::nesting_depth first.
std::vector<ScriptCommand> script_commands(const std::string& script);
// Where the nesting of `script` (as nesting_depth counts it) first goes
// deeper than `depth`; npos when it never does.
size_t nesting_exceeded(const std::string& script, int depth);

// True when `script` is a complete Tcl script (Tcl's `info complete`).  The
// parser recurses once per nesting level: check tcl::nesting_depth first.
bool command_complete(const std::string& script);

// Tcl's Unicode tables, which support/tcl_unicode builds its rules on.
namespace uni {
// The character that begins at `p` (UTF-8 as Tcl reads it) into `ch`, and its
// length in bytes.
int next_char(const char* p, int& ch);
bool is_alnum(int ch);
bool is_space(int ch);
// Tcl_UtfToUpper / Tcl_UtfToLower: converts the NUL-terminated `text` in
// place and returns its new length, never longer.
int upper_in_place(char* text);
int lower_in_place(char* text);
}  // namespace uni

}  // namespace tcl
