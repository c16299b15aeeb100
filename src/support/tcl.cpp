#include "support/tcl.hpp"

#include <memory>

namespace tcl {

namespace {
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

static Tcl_Obj* NewString(const std::string& s) {
    ensure_initialised();
    return Tcl_NewStringObj(s.data(), static_cast<int>(s.size()));
}

Obj::Obj(const std::string& s) : Obj(NewString(s)) {}

std::string Obj::str() const {
    if (!p_) return {};
    int len = 0;
    const char* s = Tcl_GetStringFromObj(p_, &len);
    return std::string(s, static_cast<size_t>(len));
}

Obj Obj::list(const std::vector<std::string>& items) {
    ensure_initialised();
    Obj l(Tcl_NewListObj(0, nullptr));
    for (const auto& it : items)
        Tcl_ListObjAppendElement(nullptr, l.get(), Tcl_NewStringObj(it.data(), static_cast<int>(it.size())));
    return l;
}

static std::string result_of(Tcl_Interp* ip) { return Obj(Tcl_GetObjResult(ip)).str(); }

Error error_from(Tcl_Interp* ip) {
    std::string message = result_of(ip);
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
            code = {Obj(code_obj).str()};
        }
    }
    if (code.empty()) code = {"NONE"};
    std::string trace = info_obj ? Obj(info_obj).str() : message;
    return Error(std::move(code), std::move(message), std::move(trace));
}

static Tcl_Interp* NewInterp() {
    ensure_initialised();
    return Tcl_CreateInterp();
}

Interp::Interp() : ip_(NewInterp()) { Tcl_Preserve(ip_); }

Interp::Interp(Tcl_Interp* adopted) : ip_(adopted) { Tcl_Preserve(ip_); }

Interp::~Interp() {
    if (!Tcl_InterpDeleted(ip_)) Tcl_DeleteInterp(ip_);
    Tcl_Release(ip_);
}

std::string Interp::eval(const std::string& script) {
    Obj s(script);
    if (Tcl_EvalObjEx(ip_, s.get(), TCL_EVAL_GLOBAL) != TCL_OK) throw error_from(ip_);
    return result_of(ip_);
}

std::string Interp::call(const std::vector<std::string>& words) {
    std::vector<Obj> held;
    std::vector<Tcl_Obj*> objv;
    held.reserve(words.size());
    for (const auto& w : words) {
        held.emplace_back(w);
        objv.push_back(held.back().get());
    }
    if (Tcl_EvalObjv(ip_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK)
        throw error_from(ip_);
    return result_of(ip_);
}

namespace {

int Trampoline(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    auto* body = static_cast<Command*>(cd);
    try {
        std::vector<std::string> args;
        args.reserve(objc > 0 ? objc - 1 : 0);
        for (int i = 1; i < objc; ++i) args.push_back(Obj(objv[i]).str());
        std::string r = (*body)(args);
        Tcl_SetObjResult(ip, Tcl_NewStringObj(r.data(), static_cast<int>(r.size())));
        return TCL_OK;
    } catch (const Error& e) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj(e.message().data(), static_cast<int>(e.message().size())));
        Tcl_SetObjErrorCode(ip, Obj::list(e.code()).get());
        return TCL_ERROR;
    } catch (const std::exception& e) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj(e.what(), -1));
        return TCL_ERROR;
    } catch (...) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj("unknown C++ exception", -1));
        return TCL_ERROR;
    }
}

void DeleteBody(ClientData cd) { delete static_cast<Command*>(cd); }

}  // namespace

void Interp::create_command(const std::string& name, Command body) {
    auto* held = new Command(std::move(body));
    Tcl_CreateObjCommand(ip_, name.c_str(), Trampoline, held, DeleteBody);
}

void Interp::init_library() {
    if (library_) return;
    if (Tcl_Init(ip_) != TCL_OK) throw error_from(ip_);
    library_ = true;
}

Interp& host() {
    static Interp* the_host = new Interp();  // lives for the process
    return *the_host;
}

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

std::string merge(const std::vector<std::string>& items) { return Obj::list(items).str(); }

std::string element(const std::string& item) { return merge({item}); }

std::vector<std::string> split(const std::string& list) {
    Obj l(list);
    int n = 0;
    Tcl_Obj** elems = nullptr;
    Tcl_Interp* ip = host().get();
    if (Tcl_ListObjGetElements(ip, l.get(), &n, &elems) != TCL_OK) throw error_from(ip);
    std::vector<std::string> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back(Obj(elems[i]).str());
    return out;
}

bool alnum_or(const std::string& text, const std::string& extra) {
    if (text.empty()) return false;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        Tcl_UniChar ch = 0;
        int len = Tcl_UtfToUniChar(p, &ch);
        bool ok = Tcl_UniCharIsAlnum(ch) || (ch < 0x80 && extra.find(static_cast<char>(ch)) != std::string::npos);
        if (!ok || ch == 0) return false;
        p += len;
    }
    return true;
}

size_t space_at(const std::string& text, size_t pos) {
    if (pos >= text.size()) return 0;
    Tcl_UniChar ch = 0;
    int len = Tcl_UtfToUniChar(text.c_str() + pos, &ch);
    return Tcl_UniCharIsSpace(ch) ? static_cast<size_t>(len) : 0;
}

namespace {

// Tcl converts case in place, never lengthening the text, and stops at a NUL:
// each NUL-separated piece is converted on its own.
std::string ConvertCase(const std::string& text, int (*convert)(char*)) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t nul = text.find('\0', pos);
        std::string piece = text.substr(pos, nul == std::string::npos ? std::string::npos : nul - pos);
        piece.resize(convert(piece.data()));
        out += piece;
        if (nul == std::string::npos) return out;
        out += '\0';
        pos = nul + 1;
    }
}

}  // namespace

std::string to_upper(const std::string& text) { return ConvertCase(text, Tcl_UtfToUpper); }

std::string to_lower(const std::string& text) { return ConvertCase(text, Tcl_UtfToLower); }

bool string_match(const std::string& pattern, const std::string& text, bool nocase) {
    return Tcl_StringCaseMatch(text.c_str(), pattern.c_str(), nocase ? TCL_MATCH_NOCASE : 0) != 0;
}

int vcompare(const std::string& a, const std::string& b) {
    return std::stoi(host().call({"package", "vcompare", a, b}));
}

bool vsatisfies(const std::string& version, const std::vector<std::string>& requirements) {
    std::vector<std::string> words{"package", "vsatisfies", version};
    words.insert(words.end(), requirements.begin(), requirements.end());
    return host().call(words) == "1";
}

void dictionary_sort(std::vector<std::string>& items) {
    if (items.size() < 2) return;
    items = split(host().call({"lsort", "-dictionary", merge(items)}));
}

std::vector<std::string> glob(const std::string& dir, const std::vector<std::string>& patterns,
                              const std::string& types) {
    if (patterns.empty()) return {};
    std::vector<std::string> words{"glob", "-nocomplain"};
    if (!types.empty()) {
        words.push_back("-types");
        words.push_back(types);
    }
    if (!dir.empty()) {
        words.push_back("-directory");
        words.push_back(dir);
    }
    words.push_back("--");
    words.insert(words.end(), patterns.begin(), patterns.end());
    return split(host().call(words));
}

namespace {

// True when `text` is the same in Tcl's form and in UTF-8: ASCII without NUL.
bool PlainAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c == 0 || c >= 0x80) return false;
    return true;
}

std::string Convert(const std::string& text, bool to_internal) {
    ensure_initialised();
    static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    Tcl_DString out;
    if (to_internal)
        Tcl_ExternalToUtfDString(utf8, text.data(), static_cast<int>(text.size()), &out);
    else
        Tcl_UtfToExternalDString(utf8, text.data(), static_cast<int>(text.size()), &out);
    std::string result(Tcl_DStringValue(&out), static_cast<size_t>(Tcl_DStringLength(&out)));
    Tcl_DStringFree(&out);
    return result;
}

}  // namespace

std::string internal_text(const std::string& utf8) { return PlainAscii(utf8) ? utf8 : Convert(utf8, true); }

std::string external_text(const std::string& internal) {
    return PlainAscii(internal) ? internal : Convert(internal, false);
}

bool command_complete(const std::string& script) {
    ensure_initialised();
    return Tcl_CommandComplete(script.c_str()) != 0;
}

}  // namespace tcl
