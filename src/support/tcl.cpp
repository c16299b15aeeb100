/*
 * Wraps the Tcl C library in C++ types: objects are reference-counted by Obj, interpreters are
 * owned by Interp, and Tcl failures become Error exceptions through error_from. Strings are copied
 * on the way in and out, so callers hold no pointers into Tcl's memory through them. Control also
 * runs the other way: Trampoline lets Tcl call a C++ Command and turns its exceptions back into
 * Tcl errors. The free functions borrow Tcl's rules for lists, sorting, parsing and encodings, and
 * use the host interpreter where they need a command or an error message. Tcl must be set up
 * before its first object or interpreter exists, which is why the creating helpers call
 * ensure_initialised.
 */
#include "support/tcl.hpp"

#include <pthread.h>
#include <tcl.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tcl {

namespace {
// Read once, when the library is set up; a name given after that changes only this string.
std::string g_argv0 = "tavel";
bool g_initialised = false;
}  // namespace

void find_executable(const char* argv0) {
    if (argv0) g_argv0 = argv0;
}

void ensure_initialised() {
    if (g_initialised) return;
    g_initialised = true;
    Tcl_FindExecutable(g_argv0.c_str());
}

// The new object has a reference count of zero, so the caller must wrap it in an Obj to own it.
static Tcl_Obj* NewString(const std::string& s) {
    ensure_initialised();
    return Tcl_NewStringObj(s.data(), static_cast<int>(s.size()));
}

// Serves both new and borrowed objects: a new one goes from count 0 to 1 and is freed with the
// last Obj, while a borrowed one gains a reference that the destructor gives back.
Obj::Obj(Tcl_Obj* p) : p_(p) {
    if (p_) Tcl_IncrRefCount(p_);
}

Obj::Obj(const std::string& s) : Obj(NewString(s)) {}

Obj::~Obj() {
    if (p_) Tcl_DecrRefCount(p_);
}

std::string Obj::str() const {
    if (!p_) return {};
    int len = 0;
    // The bytes belong to the object, so they are copied out; the explicit length keeps the copy
    // independent of any terminator.
    const char* s = Tcl_GetStringFromObj(p_, &len);
    return std::string(s, static_cast<size_t>(len));
}

Obj Obj::list(const std::vector<std::string>& items) {
    ensure_initialised();
    Obj l(Tcl_NewListObj(0, nullptr));
    // Tcl refuses to append to a shared list, so this must happen while `l` holds the only
    // reference. The list takes its own reference to each new element.
    for (const auto& it : items)
        Tcl_ListObjAppendElement(nullptr, l.get(), Tcl_NewStringObj(it.data(), static_cast<int>(it.size())));
    return l;
}

// The interpreter keeps its own reference to the result, so dropping the temporary Obj here does
// not free it.
static std::string result_of(Tcl_Interp* ip) { return Obj(Tcl_GetObjResult(ip)).str(); }

Error error_from(Tcl_Interp* ip) {
    // Copied before anything else: when `ip` is the host, split below may fail on a malformed code
    // and leave its own message there.
    std::string message = result_of(ip);
    // This dictionary must stay held until the end: code_obj and info_obj are borrowed from it. A
    // missing key leaves its pointer null.
    Obj options(Tcl_GetReturnOptions(ip, TCL_ERROR));
    Obj key_code("-errorcode"), key_info("-errorinfo");
    Tcl_Obj* code_obj = nullptr;
    Tcl_Obj* info_obj = nullptr;
    Tcl_DictObjGet(nullptr, options.get(), key_code.get(), &code_obj);
    Tcl_DictObjGet(nullptr, options.get(), key_info.get(), &info_obj);
    std::vector<std::string> code;
    if (code_obj) {
        try {
            code = split(Obj(code_obj).str());
        } catch (const Error&) {
            // An -errorcode that is no well-formed list is kept whole, as a single word, so a bad
            // code never hides the error itself.
            code = {Obj(code_obj).str()};
        }
    }
    if (code.empty()) code = tier::k_none;
    // Without -errorinfo the message doubles as the trace; it has to be copied here, before the
    // next line moves it away.
    std::string trace = info_obj ? Obj(info_obj).str() : message;
    return Error(std::move(code), std::move(message), std::move(trace));
}

static Tcl_Interp* NewInterp() {
    ensure_initialised();
    return Tcl_CreateInterp();
}

// Tcl_Preserve keeps the interpreter's memory valid until the matching Tcl_Release, even if a
// script deletes the interpreter in between.
Interp::Interp() : ip_(NewInterp()) { Tcl_Preserve(ip_); }

Interp::Interp(Tcl_Interp* adopted) : ip_(adopted) { Tcl_Preserve(ip_); }

Interp::~Interp() {
    if (ip_ == nullptr) return;  // moved from
    scripts_.clear();            // their bytecode belongs to this interpreter
    // A child may be gone already, since deleting a parent deletes its children. Asking is still
    // valid because the memory is preserved until the release below.
    if (!Tcl_InterpDeleted(ip_)) Tcl_DeleteInterp(ip_);
    Tcl_Release(ip_);
}

std::string Interp::eval(const std::string& script) {
    // Bounds the table: a script of 1024 bytes is kept, one of 1025 is evaluated from a temporary
    // object. With 4096 scripts stored, the next new one empties the table and becomes its only
    // entry.
    constexpr size_t k_kept_length = 1024, k_kept_scripts = 4096;
    if (script.size() > k_kept_length) {
        Obj s(script);
        if (Tcl_EvalObjEx(ip_, s.get(), TCL_EVAL_GLOBAL) != TCL_OK) throw error_from(ip_);
        return result_of(ip_);
    }
    auto it = scripts_.find(script);
    if (it == scripts_.end()) {
        if (scripts_.size() >= k_kept_scripts) scripts_.clear();
        // Tcl stores the compiled bytecode inside the object, so finding the same Obj again by its
        // text is what saves the compilation.
        it = scripts_.emplace(script, Obj(script)).first;
    }
    // Held here: an evaluation inside this one may clear the table.
    Obj s = it->second;
    if (Tcl_EvalObjEx(ip_, s.get(), TCL_EVAL_GLOBAL) != TCL_OK) throw error_from(ip_);
    return result_of(ip_);
}

std::string Interp::eval_once(const std::string& script) {
    ensure_initialised();
    if (Tcl_EvalEx(ip_, script.data(), static_cast<int>(script.size()), TCL_EVAL_GLOBAL) != TCL_OK)
        throw error_from(ip_);
    return result_of(ip_);
}

std::string Interp::call(const std::vector<std::string>& words) {
    // `held` owns the references and `objv` only borrows the pointers, so `held` must live until
    // the evaluation returns. The words are not parsed again: one reading `$x` or `[exit]` arrives
    // as exactly those characters.
    std::vector<Obj> held;
    std::vector<Tcl_Obj*> objv;
    held.reserve(words.size());
    for (const auto& w : words) {
        held.emplace_back(w);
        objv.push_back(held.back().get());
    }
    if (Tcl_EvalObjv(ip_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK) throw error_from(ip_);
    return result_of(ip_);
}

namespace {

// Leaves out objv[0], the command's own name: an objc of 3 gives two strings.
std::vector<std::string> ArgsOf(int objc, Tcl_Obj* const objv[]) {
    std::vector<std::string> args;
    args.reserve(objc > 0 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i) args.push_back(Obj(objv[i]).str());
    return args;
}

// What an Error raised by a C++ command body leaves in the interpreter.
int Fail(Tcl_Interp* ip, const Error& e) {
    Tcl_SetObjResult(ip, Tcl_NewStringObj(e.message().data(), static_cast<int>(e.message().size())));
    // Writes the code words as a proper list, so that error_from can split them back into the same
    // words once the evaluation has failed.
    Tcl_SetObjErrorCode(ip, Obj::list(e.code()).get());
    return TCL_ERROR;
}

int FailWith(Tcl_Interp* ip, const char* message) {
    Tcl_SetObjResult(ip, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

// Tcl's C frames lie between this function and the C++ caller of the evaluation, so no exception
// may leave it. Error is caught first because it brings code words; the other two cases leave a
// message only.
int Trampoline(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    auto* body = static_cast<Command*>(cd);
    try {
        std::string r = (*body)(ArgsOf(objc, objv));
        Tcl_SetObjResult(ip, Tcl_NewStringObj(r.data(), static_cast<int>(r.size())));
        return TCL_OK;
    } catch (const Error& e) {
        return Fail(ip, e);
    } catch (const std::exception& e) {
        return FailWith(ip, e.what());
    } catch (...) {
        return FailWith(ip, "unknown C++ exception");
    }
}

void DeleteBody(ClientData cd) { delete static_cast<Command*>(cd); }

}  // namespace

void Interp::create_command(const std::string& name, Command body) {
    // Ownership passes to Tcl, which calls DeleteBody when the command is deleted or replaced or
    // its interpreter goes. Whatever the body captures by reference must live that long.
    auto* held = new Command(std::move(body));
    Tcl_CreateObjCommand(ip_, name.c_str(), Trampoline, held, DeleteBody);
}

bool Interp::has_command(const std::string& name) const {
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(ip_, name.c_str(), &info) != 0;
}

std::string Interp::unused_name(const std::string& prefix, const std::vector<std::string>& suffixes) const {
    // Shared by all interpreters and never reset, so a number is not handed out twice even after
    // its command is deleted. If `m5` is free but `m5x` is taken for the suffix `x`, the search
    // goes on to `m6`.
    static unsigned long counter = 0;
    while (true) {
        std::string name = prefix + std::to_string(++counter);
        bool taken = has_command(name);
        for (const auto& suffix : suffixes) taken = taken || has_command(name + suffix);
        if (!taken) return name;
    }
}

namespace {

// `encoding system` (and `::tcl::encoding::system`) in a child: it may ask, but
// not change the encoding of the whole process.
int ReportSystemEncoding(ClientData, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    // objc counts the command name too, so 1 means a query without an argument.
    if (objc == 1) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj(Tcl_GetEncodingName(nullptr), -1));
        return TCL_OK;
    }
    if (objc > 2) {
        Tcl_WrongNumArgs(ip, 1, objv, "?encoding?");
        return TCL_ERROR;
    }
    Tcl_SetObjResult(ip, Tcl_NewStringObj("not allowed to change the system encoding", -1));
    Tcl_SetErrorCode(ip, "TCL", "SAFE", "ENCODING", nullptr);
    return TCL_ERROR;
}

// Declared ahead because it and GuardedInterp refer to each other: the guard installs the wrapper,
// and the wrapper guards the interpreters it creates.
void Guard(Tcl_Interp* child);

// `interp` in a child: Tcl's own command, except that every interpreter it
// creates gets the same guards as the child itself.  `real` is Tcl's.
int GuardedInterp(ClientData real, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    const auto* tcl_interp = static_cast<const Tcl_CmdInfo*>(real);
    // The saved client data must go with the saved procedure; the wrapper's own client data is the
    // Tcl_CmdInfo that holds both.
    int code = tcl_interp->objProc(tcl_interp->objClientData, ip, objc, objv);
    if (code != TCL_OK || objc < 2 || std::string(Tcl_GetString(objv[1])) != "create") return code;
    // Held across the guarding, then set again as the result, so the script still receives the new
    // interpreter's path.
    Obj path(Tcl_GetObjResult(ip));
    if (Tcl_Interp* created = Tcl_GetSlave(ip, Tcl_GetString(path.get()))) Guard(created);
    Tcl_SetObjResult(ip, path.get());
    return code;
}

// Frees the copy made in Guard when the wrapper command is deleted.
void ForgetRealInterp(ClientData real) { delete static_cast<Tcl_CmdInfo*>(real); }

void Guard(Tcl_Interp* child) {
    Tcl_CreateObjCommand(child, "::tcl::encoding::system", ReportSystemEncoding, nullptr, nullptr);
    Tcl_CmdInfo info;
    // The original must be looked up before it is replaced. The comparison keeps a second Guard on
    // the same interpreter from wrapping the wrapper.
    if (Tcl_GetCommandInfo(child, "interp", &info) && info.objProc != GuardedInterp)
        Tcl_CreateObjCommand(child, "interp", GuardedInterp, new Tcl_CmdInfo(info), ForgetRealInterp);
}

}  // namespace

Interp Interp::create_child(const std::string& path, bool safe) {
    Tcl_Interp* child = Tcl_CreateSlave(ip_, path.c_str(), safe ? 1 : 0);
    if (child == nullptr) throw error_from(ip_);
    // Owned from here on, so an exception in the steps below deletes the half-prepared child.
    Interp owned(child);
    Guard(child);
    // The limit is computed from the stack left at this moment on the calling thread, and stays as
    // it is unless limit_nesting is called again.
    owned.limit_nesting(nesting_limit());
    return owned;
}

bool Interp::is_safe() const { return Tcl_IsSafe(ip_) != 0; }

// The pointer is borrowed: putting it in an Interp would delete the parent when that Interp ends.
Tcl_Interp* Interp::parent() const { return Tcl_GetMaster(ip_); }

// Needs `info` and `namespace` to be callable still, so it cannot simply be run twice. If hiding a
// command fails, it throws with the earlier ones already hidden.
void Interp::remove_all_commands() {
    // Both lists first: the commands that answer them go with the namespaces.
    std::vector<std::string> commands = split(call({"info", "commands"}));
    std::vector<std::string> namespaces = split(call({"namespace", "children", "::"}));
    for (const auto& name : commands)
        if (Tcl_HideCommand(ip_, name.c_str(), name.c_str()) != TCL_OK) throw error_from(ip_);
    for (const auto& ns : namespaces) delete_namespace(ns);
    // Drops the namespace listing that the second call left as the interpreter's result.
    Tcl_ResetResult(ip_);
}

void Interp::delete_namespace(const std::string& name) {
    if (Tcl_Namespace* ns = Tcl_FindNamespace(ip_, name.c_str(), nullptr, 0)) Tcl_DeleteNamespace(ns);
}

void Interp::limit_commands(int count) {
    if (count > 0) {
        // Tcl compares this with the commands run since the interpreter was created, not since
        // this call: after 500 commands, a count of 600 leaves 100. The value is set before the
        // limit is switched on, so an old value is never enforced.
        Tcl_LimitSetCommands(ip_, count);
        Tcl_LimitTypeSet(ip_, TCL_LIMIT_COMMANDS);
    } else {
        Tcl_LimitTypeReset(ip_, TCL_LIMIT_COMMANDS);
    }
}

void Interp::limit_time(long ms) {
    if (ms <= 0) {
        Tcl_LimitTypeReset(ip_, TCL_LIMIT_TIME);
        return;
    }
    Tcl_Time end;
    Tcl_GetTime(&end);
    // The deadline is an absolute time. With 2750 ms added to a clock at .400000 s, the seconds
    // grow by 2 and the microseconds reach 1150000, which carries into 3 seconds and 150000. One
    // carry is enough, as both parts are below 1000000.
    end.sec += ms / 1000;
    end.usec += (ms % 1000) * 1000;
    if (end.usec >= 1000000) {
        end.sec += 1;
        end.usec -= 1000000;
    }
    Tcl_LimitSetTime(ip_, &end);
    Tcl_LimitTypeSet(ip_, TCL_LIMIT_TIME);
}

void Interp::limit_nesting(int levels) { Tcl_SetRecursionLimit(ip_, levels); }

void Interp::init_library() {
    if (library_) return;
    if (Tcl_Init(ip_) != TCL_OK) throw error_from(ip_);
    // Set only after success, so a failed load is tried again on the next call.
    library_ = true;
}

Interp& host() {
    static Interp* the_host = new Interp();  // lives for the process
    return *the_host;
}

// Rebuilds the definition through introspection. For a procedure `::m::add` with parameters `a {b
// 2}`, the result is `proc add {a {b 2}} body`, quoted as a list, so split gives back exactly four
// words.
std::string getproc(Interp& interp, const std::string& name) {
    // A lambda keeps `info default`'s variable out of the interpreter's globals.
    static const char* const k_getproc = R"(
        {name} {
            set params {}
            foreach param [info args $name] {
                if {[info default $name $param value]} {
                    lappend params [list $param $value]
                } else {
                    lappend params $param
                }
            }
            list proc [namespace tail $name] $params [info body $name]
        }
    )";
    return interp.call({"apply", k_getproc, name});
}

std::vector<std::string> proc_copy(Interp& interp, const std::string& name, const std::string& as) {
    std::vector<std::string> definition = split(getproc(interp, name));
    // Word 1 is the name, after `proc` itself.
    definition.at(1) = as;
    return definition;
}

std::string signal_id(int sig) { return Tcl_SignalId(sig); }

std::string signal_message(int sig) { return Tcl_SignalMsg(sig); }

std::pair<int, int> version() {
    int major = 0, minor = 0;
    Tcl_GetVersion(&major, &minor, nullptr, nullptr);
    return {major, minor};
}

std::optional<bool> to_boolean(const std::string& text) {
    int value = 0;
    // The null interpreter means a failed conversion leaves no message anywhere.
    if (Tcl_GetBoolean(nullptr, text.c_str(), &value) != TCL_OK) return std::nullopt;
    return value != 0;
}

int to_int(const std::string& text) {
    Obj o(text);
    int value = 0;
    // The host serves only to receive Tcl's message, which error_from then reads from it.
    Tcl_Interp* ip = host().get();
    if (Tcl_GetIntFromObj(ip, o.get(), &value) != TCL_OK) throw error_from(ip);
    return value;
}

namespace {

// The deepest nesting of `script`, and where it first went past `beyond`
// (npos when it did not).
std::pair<int, size_t> Nesting(const std::string& script, int beyond) {
    // In `a {b [c]}` the depth reaches 2; with `beyond` at 1 the recorded offset is 5, that of the
    // `[`.
    int depth = 0, deepest = 0;
    size_t past = std::string::npos;
    for (size_t i = 0; i < script.size(); ++i) {
        switch (script[i]) {
            // Skips the escaped character too, so `\{` opens nothing. A backslash at the very end
            // just ends the loop.
            case '\\': ++i; break;
            case '[':
            case '{':
            case '(':
                deepest = std::max(deepest, ++depth);
                if (depth > beyond && past == std::string::npos) past = i;
                break;
            case ']':
            case '}':
            case ')':
                // An unmatched closer must not take the depth below zero, or it would hide the
                // openers after it: `}}{` still counts as 1.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return {deepest, past};
}

}  // namespace

// No depth can go past INT_MAX, so the offset half of the result stays unused.
int nesting_depth(const std::string& script) { return Nesting(script, INT_MAX).first; }

size_t nesting_exceeded(const std::string& script, int depth) { return Nesting(script, depth).second; }

namespace {

// Deeper than any script a person writes, and as deep as Tcl's own limit on
// nested evaluations.
constexpr int k_nesting_cap = 1000;
// Stack that one level may take while Tcl parses, compiles and evaluates it
// (measured near 700 bytes; the rest is headroom), and what stays free for
// the work around it.
constexpr size_t k_stack_per_level = 4096;
constexpr size_t k_stack_reserve = 64 * 1024;

// Bytes of stack left below this frame, or 0 when the system does not say.
size_t StackRoom() {
    // The stack's low end is asked once per thread: for the main thread glibc
    // reads /proc/self/maps to answer, which costs more than a macro's evaluation.
    thread_local const uintptr_t bottom = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
        void* low = nullptr;
        size_t size = 0;
        int rc = pthread_attr_getstack(&attr, &low, &size);
        // Runs whether or not the stack query worked, because the attributes were filled in and
        // may hold memory.
        pthread_attr_destroy(&attr);
        return rc != 0 ? uintptr_t{0} : reinterpret_cast<uintptr_t>(low);
    }();
    if (bottom == 0) return 0;
    // The address of a local stands in for the stack pointer. The stack grows downwards, so the
    // distance to its low end is what remains.
    char here = 0;
    auto sp = reinterpret_cast<uintptr_t>(&here);
    return sp > bottom ? sp - bottom : 0;
}

}  // namespace

int nesting_limit() {
    size_t room = StackRoom();
    // Zero stands for an unknown stack size here, not for a full one, so the fixed cap applies.
    if (room == 0) return k_nesting_cap;
    // With 1 MiB left, 1048576 - 65536 = 983040 bytes allow 240 levels; with 8 MiB the quotient is
    // 2032 and the cap of 1000 wins. At 64 KiB or less the subtraction would wrap around, hence
    // the test, and the result is 1.
    size_t usable = room > k_stack_reserve ? room - k_stack_reserve : 0;
    return static_cast<int>(std::min<size_t>(k_nesting_cap, std::max<size_t>(1, usable / k_stack_per_level)));
}

// The quoting comes from Tcl writing out the list's string form: the items `a b` and `c` give `{a
// b} c`, and an empty item gives `{}`.
std::string merge(const std::vector<std::string>& items) { return Obj::list(items).str(); }

std::string element(const std::string& item) { return merge({item}); }

namespace {

bool ListSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A list of plain words (printable ASCII without braces, quotes or
// backslashes, between Tcl's list white space) splits at its white space
// without Tcl: the common case needs no Tcl library at all.
bool SplitPlain(const std::string& list, std::vector<std::string>& out) {
    // The whole text is checked before `out` is touched, so a refusal leaves it empty for the slow
    // path.
    for (char c : list) {
        if (ListSpace(c)) continue;
        // Bytes from 0x80 up are refused whether char is signed or not: they compare below '!' in
        // one case and above '~' in the other.
        if (c < '!' || c > '~' || c == '{' || c == '}' || c == '"' || c == '\\') return false;
    }
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && ListSpace(list[at])) ++at;
        size_t end = at;
        while (end < list.size() && !ListSpace(list[end])) ++end;
        // False only when trailing white space has led to the end of the text, so no empty word is
        // added.
        if (end > at) out.emplace_back(list, at, end - at);
        at = end;
    }
    return true;
}

}  // namespace

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> plain;
    if (SplitPlain(list, plain)) return plain;
    Obj l(list);
    int n = 0;
    Tcl_Obj** elems = nullptr;
    // Tried without an interpreter first, so a well-formed list neither creates the host nor
    // disturbs its result. The array returned belongs to `l`, which must outlive the copying
    // below.
    if (Tcl_ListObjGetElements(nullptr, l.get(), &n, &elems) != TCL_OK) {
        // Only a malformed list needs an interpreter, for Tcl's message.
        Tcl_Interp* ip = host().get();
        if (Tcl_ListObjGetElements(ip, l.get(), &n, &elems) != TCL_OK) throw error_from(ip);
    }
    std::vector<std::string> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back(Obj(elems[i]).str());
    return out;
}

bool string_match(const std::string& pattern, const std::string& text, bool nocase) {
    // Tcl takes the text first and the pattern second, the reverse of this function's order.
    return Tcl_StringCaseMatch(text.c_str(), pattern.c_str(), nocase ? TCL_MATCH_NOCASE : 0) != 0;
}

void dictionary_sort(std::vector<std::string>& items) {
    // Nothing to reorder, so the host interpreter is not needed.
    if (items.size() < 2) return;
    // merge quotes each item, so items with spaces or braces survive the trip through `lsort` and
    // split. The vector is assigned only after both succeed, so an error leaves it as it was.
    items = split(host().call({"lsort", "-dictionary", merge(items)}));
}

std::string system_name(const std::string& native) {
    ensure_initialised();
    Tcl_DString read;
    // The null encoding means the system encoding. The call initialises `read` itself, and the
    // buffer must be freed after the copy is made.
    Tcl_ExternalToUtfDString(nullptr, native.data(), static_cast<int>(native.size()), &read);
    std::string name(Tcl_DStringValue(&read), static_cast<size_t>(Tcl_DStringLength(&read)));
    Tcl_DStringFree(&read);
    return name;
}

std::string join_path(const std::string& dir, const std::string& tail) {
    Obj where(dir);
    Obj rest(tail);
    Tcl_Obj* joined[] = {rest.get()};
    return Obj(Tcl_FSJoinToPath(where.get(), 1, joined)).str();
}

namespace {

// True when `text` is the same in Tcl's form and in UTF-8: ASCII without NUL.
bool PlainAscii(const std::string& text) {
    // Read as unsigned char so that bytes from 0x80 up do not turn negative and pass the test.
    for (unsigned char c : text)
        if (c == 0 || c >= 0x80) return false;
    return true;
}

std::string Convert(const std::string& text, bool to_internal) {
    ensure_initialised();
    // Looked up on the first call, after the setup above, and kept for the whole process.
    static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    Tcl_DString out;
    if (to_internal)
        Tcl_ExternalToUtfDString(utf8, text.data(), static_cast<int>(text.size()), &out);
    else
        Tcl_UtfToExternalDString(utf8, text.data(), static_cast<int>(text.size()), &out);
    // The length must be explicit: going out, the internal bytes C0 80 become a real NUL, which
    // would end a C string early.
    std::string result(Tcl_DStringValue(&out), static_cast<size_t>(Tcl_DStringLength(&out)));
    Tcl_DStringFree(&out);
    return result;
}

}  // namespace

std::string internal_text(const std::string& utf8) { return PlainAscii(utf8) ? utf8 : Convert(utf8, true); }

std::string external_text(const std::string& internal) {
    return PlainAscii(internal) ? internal : Convert(internal, false);
}

std::vector<ScriptCommand> script_commands(const std::string& script) {
    ensure_initialised();
    std::vector<ScriptCommand> commands;
    const char* const start = script.data();
    size_t pos = 0;
    int line = 1;
    size_t counted = 0;  // lines are counted up to here
    // Offsets must not decrease from call to call: only the newlines since the last offset are
    // added, which keeps the counting linear over the script.
    auto line_at = [&](size_t offset) {
        line += static_cast<int>(std::count(start + counted, start + offset, '\n'));
        counted = offset;
        return line;
    };
    while (pos < script.size()) {
        Tcl_Parse parse;
        int rc = Tcl_ParseCommand(nullptr, start + pos, static_cast<int>(script.size() - pos), 0, &parse);
        size_t begin = static_cast<size_t>(parse.commandStart - start);
        if (rc != TCL_OK) {
            // Tcl_ParseCommand has freed the parse already.
            commands.push_back({begin, script.size(), line_at(begin)});
            break;
        }
        size_t next = begin + static_cast<size_t>(parse.commandSize);
        // A command without words, such as a stray semicolon or a closing comment, is not recorded
        // but still moves the position on.
        if (parse.numWords > 0) {
            size_t end = next;
            // The command's own words, without what ends it.
            if (end > begin && (script[end - 1] == '\n' || script[end - 1] == ';')) --end;
            commands.push_back({begin, end, line_at(begin)});
        }
        Tcl_FreeParse(&parse);
        // Stops if the parser made no progress, which would otherwise repeat the same parse
        // forever.
        if (next <= pos) break;
        pos = next;
    }
    return commands;
}

bool command_complete(const std::string& script) {
    ensure_initialised();
    return Tcl_CommandComplete(script.c_str()) != 0;
}

namespace uni {

// At the terminating NUL this gives character 0 and length 1, so a caller has to test for the end
// itself before stepping on.
int next_char(const char* p, int& ch) {
    Tcl_UniChar uc = 0;
    int len = Tcl_UtfToUniChar(p, &uc);
    ch = static_cast<int>(uc);
    return len;
}

bool is_alnum(int ch) { return Tcl_UniCharIsAlnum(ch) != 0; }
bool is_space(int ch) { return Tcl_UniCharIsSpace(ch) != 0; }
int upper_in_place(char* text) { return Tcl_UtfToUpper(text); }
int lower_in_place(char* text) { return Tcl_UtfToLower(text); }

}  // namespace uni

}  // namespace tcl
