// A thin, exception-safe layer over the Tcl 8.6 C library: reference-counted
// objects, owned interpreters, host commands written in C++, and the Tcl rules
// (lists, string match, package versions, dictionary order, glob) that the
// program relies on.
#pragma once

#include <tcl.h>

#include <functional>
#include <string>
#include <vector>

#include "support/error.hpp"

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
    explicit Obj(Tcl_Obj* p) : p_(p) {
        if (p_) Tcl_IncrRefCount(p_);
    }
    explicit Obj(const std::string& s);
    Obj(const Obj& o) : Obj(o.p_) {}
    Obj(Obj&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Obj& operator=(Obj o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Obj() { if (p_) Tcl_DecrRefCount(p_); }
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
    ~Interp();

    Tcl_Interp* get() const { return ip_; }

    // Evaluates a script at global level; raises the interpreter's error.
    std::string eval(const std::string& script);
    // Evaluates one command whose words are given literally.
    std::string call(const std::vector<std::string>& words);
    // Creates (or replaces) a command carried out by C++.  Errors raised by the
    // body come back out of the evaluation with their code unchanged.
    void create_command(const std::string& name, Command body);
    // Loads the script library (Tcl_Init); needed before `package require`.
    void init_library();

private:
    Tcl_Interp* ip_;
    bool library_ = false;
};

// The process-wide host interpreter, created on first use, without the script
// library.  Safe children are created under it.
Interp& host();

// A four-word command text `proc name arglist body` that defines the procedure
// `name` of `interp` (resolved from the global namespace) in any interpreter:
// the name without namespace qualifiers, parameters with a default written as
// {name default}.  Raises the interpreter's error when `name` is no procedure.
std::string getproc(Interp& interp, const std::string& name);

// Lists.
std::string merge(const std::vector<std::string>& items);     // Tcl_Merge
std::string element(const std::string& item);                 // one list element
std::vector<std::string> split(const std::string& list);      // raises on a malformed list

// True when `text` has at least one character and each is a letter or digit of
// any script (Tcl's [:alnum:]) or one of `extra`.
bool alnum_or(const std::string& text, const std::string& extra);

// The length in bytes of the white-space character (string is space, regexp's
// \s: Unicode spaces and separators) that starts at byte `pos` of the UTF-8
// `text`; 0 when none starts there.
size_t space_at(const std::string& text, size_t pos);
// string toupper / string tolower, by Unicode rules.
std::string to_upper(const std::string& text);
std::string to_lower(const std::string& text);

// string match (case-sensitive unless `nocase`).
bool string_match(const std::string& pattern, const std::string& text, bool nocase = false);

// package vcompare / vsatisfies / version validity.
int vcompare(const std::string& a, const std::string& b);
bool vsatisfies(const std::string& version, const std::vector<std::string>& requirements);

// lsort -dictionary.
void dictionary_sort(std::vector<std::string>& items);

// glob -nocomplain -directory dir pattern...; `types` as for glob -types ("f", "d", or empty).
// Results come in the order the directory lists them.
std::vector<std::string> glob(const std::string& dir, const std::vector<std::string>& patterns,
                              const std::string& types = {});

// Text in and out of Tcl's own form.  Tcl holds a NUL character as the bytes
// C0 80 and a character beyond U+FFFF as two three-byte halves; internal_text
// reads UTF-8 as Tcl reads a UTF-8 file (a byte that is no UTF-8 stands for
// itself, as in ISO 8859-1), external_text gives UTF-8 proper.  Text of ASCII
// characters other than NUL is the same in both forms and passes untouched.
std::string internal_text(const std::string& utf8);
std::string external_text(const std::string& internal);

// True when `script` is a complete Tcl script (Tcl's `info complete`).  The
// parser recurses once per nesting level: check tcl::nesting_depth first.
bool command_complete(const std::string& script);

}  // namespace tcl
