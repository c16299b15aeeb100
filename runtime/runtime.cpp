// tavel's basekit: a Tcl (or, with TAVEL_RUNTIME_TK, a Tcl/Tk) interpreter
// that carries its script library, and the application wrapped into it, in a
// ZIP archive appended to its own executable.
//
// At start the archive at the end of the executable is indexed and served as
// a read-only Tcl filesystem under the executable's own path (zipfs.hpp), so
// that <exe>/lib/tcl8.6/init.tcl (lib/tcl9.0 for Tcl 9) is Tcl's library and <exe>/main.tcl the
// application.  An application built on the runtime runs its main.tcl with
// every argument in argv, and nothing else; the bare runtime, which carries no
// application, behaves as tclsh (or wish) does.
//
// The same source builds the Linux and the Windows runtimes; what differs
// between them is kept in the blocks marked "Platform:" below and in
// zipfs.cpp (mapping the executable, the fields of a stat buffer): finding
// the executable, the separator of module path lists, and the entry point
// with its console.  It builds against Tcl 8.6 and Tcl 9 alike; what differs
// between them is kept in the blocks marked "Tcl 9:".
#include <tcl.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif
#ifdef TAVEL_RUNTIME_TK
#include <tk.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/stamp.hpp"
#include "zipfs.hpp"

// Where the script libraries lie in the archive, as in an installation.
#define TAVEL_TCL_LIB "lib/tcl" TCL_VERSION
#ifdef TAVEL_RUNTIME_TK
#define TAVEL_TK_LIB "lib/tk" TK_VERSION
#endif

namespace {

// ---------------------------------------------------------------------------
// Start-up

bool HasEntry(const char* rel) { return zipfs::has(rel); }

// Quotes `value` as one Tcl word.
std::string TclWord(const std::string& value) {
    const char* words[] = {value.c_str()};
    char* merged = Tcl_Merge(1, words);
    std::string word = merged;
    Tcl_Free(merged);
    return word;
}

// Tcl_Init runs this in every interpreter it initialises: the program's own
// and every one that `interp create` makes.  It defines tclInit, which Tcl
// then calls instead of searching the machine for a library: Tcl's library
// is the archive's, and only the archive's packages and modules, and those
// that TCLLIBPATH and TCL8_6_TM_PATH (TCL9_0_TM_PATH on Tcl 9) name, are seen.  An application must not
// pick up whatever the machine it runs on happens to have installed, nor
// module roots that a distribution wrote into tm.tcl.  Safe interpreters made
// by the safe base take their paths from the interpreter that makes them.
// An application that tavel wrapped adds its own set-up (its interp.tcl).
const char* const k_init_script = R"(
proc tclInit {} {
    rename tclInit {}
    global tcl_library env
    uplevel #0 [list source [file join $tcl_library init.tcl]]
    set mount [file dirname [file dirname $tcl_library]]
    set keep {}
    if {[info exists env(TCLLIBPATH)]} { set keep $env(TCLLIBPATH) }
    set ::auto_path [lmap dir $::auto_path {
        if {$dir ni $keep && [string first $mount/ $dir/] != 0} continue
        set dir
    }]
    set keep {}
    set tmvar TCL[string map {. _} [info tclversion]]_TM_PATH
    if {[info exists env($tmvar)]} {
        set keep [split $env($tmvar) [expr {$::tcl_platform(platform) eq "windows" ? ";" : ":"}]]
    }
    foreach dir [::tcl::tm::path list] {
        if {$dir ni $keep && [string first $mount/ $dir/] != 0} { ::tcl::tm::path remove $dir }
    }
)"
#if TCL_MAJOR_VERSION < 9
                                  R"(
    # Tcl's own modules, where Debian's Tcl 8.6 keeps them.  (Tcl 9's lie in
    # lib/tcl9, a root that Tcl itself adds.)
    ::tcl::tm::path add [file join $tcl_library tcl8]
)"
#endif
                                  R"(
    # The modules of the application, where the wrapper puts them.
    if {[file isdirectory [file join $mount modules]]} { ::tcl::tm::path add [file join $mount modules] }
)"
#ifdef TAVEL_RUNTIME_TK
                                  R"(
    # Tk is linked in: any interpreter may load it.
    package ifneeded Tk )" TK_PATCH_LEVEL R"( {load {} Tk}
)"
#if TCL_MAJOR_VERSION >= 9
                                  R"(
    # Tcl 9: Tk is also the package "tk".
    package ifneeded tk )" TK_PATCH_LEVEL R"( {load {} Tk}
)"
#endif
#endif
                                  R"(
    # An application that tavel wrapped sets up each of its interpreters
    # with its interp.tcl: the packages that it carries load from its copies.
    if {[file isfile [file join $mount interp.tcl]]} {
        uplevel #0 [list source [file join $mount interp.tcl]]
    }
}
)";

#ifdef _WIN32
// Platform: Tcl's registry and dde packages are linked in; they load when a
// script requires them.
extern "C" {
Tcl_PackageInitProc Registry_Init;
Tcl_PackageInitProc Dde_Init;
Tcl_PackageInitProc Dde_SafeInit;
}

const char* const k_static_packages = "package ifneeded registry " TAVEL_RUNTIME_REGISTRY_VERSION
                                      " {load {} registry}\n"
                                      "package ifneeded dde " TAVEL_RUNTIME_DDE_VERSION " {load {} dde}\n";
#endif

std::string PreInitScript() {
    std::string script = "set tcl_library " + TclWord(zipfs::root() + "/" TAVEL_TCL_LIB) + "\nset tcl_pkgPath {}\n";
#ifdef TAVEL_RUNTIME_TK
    if (HasEntry(TAVEL_TK_LIB "/tk.tcl"))
        script += "set tk_library " + TclWord(zipfs::root() + "/" TAVEL_TK_LIB) + "\n";
#endif
#ifdef _WIN32
    script += k_static_packages;
#endif
    return script + k_init_script;
}

#ifdef TAVEL_RUNTIME_TK
// The name of the application that tavel wrapped here, as the archive's
// appname entry holds it; "" for the bare runtime.
std::string AppName(Tcl_Interp* interp) {
    if (!HasEntry("appname")) return {};
    Tcl_Obj* path = Tcl_NewStringObj((zipfs::root() + "/appname").c_str(), -1);
    Tcl_IncrRefCount(path);
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, path, "r", 0);
    Tcl_DecrRefCount(path);
    if (!chan) {
        Tcl_ResetResult(interp);
        return {};
    }
    Tcl_SetChannelOption(nullptr, chan, "-encoding", "utf-8");
    Tcl_Obj* text = Tcl_NewObj();
    Tcl_IncrRefCount(text);
    Tcl_ReadChars(chan, text, 1024, 0);
    Tcl_Close(nullptr, chan);
    std::string name = Tcl_GetString(text);
    Tcl_DecrRefCount(text);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    return name;
}

// Tk names the main window, its title and its class (the name with its first
// letter in upper case), after the tail of argv0, which is main.tcl inside
// the archive: for the time of Tk_Init argv0 is the application's name, as
// wish shows the name of the script it runs.  The application sees argv0 as
// before.
int TkInitNamed(Tcl_Interp* interp) {
    std::string name = AppName(interp);
    if (name.empty()) return Tk_Init(interp);
    Tcl_Obj* argv0 = Tcl_GetVar2Ex(interp, "argv0", nullptr, TCL_GLOBAL_ONLY);
    if (argv0) Tcl_IncrRefCount(argv0);
    Tcl_SetVar2Ex(interp, "argv0", nullptr, Tcl_NewStringObj(name.c_str(), -1), TCL_GLOBAL_ONLY);
    int code = Tk_Init(interp);
    Tcl_Obj* result = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(result);
    if (argv0) {
        Tcl_SetVar2Ex(interp, "argv0", nullptr, argv0, TCL_GLOBAL_ONLY);
        Tcl_DecrRefCount(argv0);
    } else {
        Tcl_UnsetVar2(interp, "argv0", nullptr, TCL_GLOBAL_ONLY);
    }
    Tcl_SetObjResult(interp, result);
    Tcl_DecrRefCount(result);
    return code;
}
#endif

int AppInit(Tcl_Interp* interp) {
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;
#ifdef TAVEL_RUNTIME_TK
    // When there is no display the error stands, and the application's own
    // "package require Tk" tries again and fails with the same reason, as
    // in wish.
    if (TkInitNamed(interp) != TCL_OK) return TCL_ERROR;
    Tcl_StaticPackage(interp, "Tk", Tk_Init, Tk_SafeInit);
#ifdef _WIN32
    // Platform: a GUI program started without a console of its own (from
    // Explorer) writes its standard output into Tk's console window, which
    // `console show` brings up, as wish does.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) &&
        Tk_CreateConsoleWindow(interp) != TCL_OK)
        return TCL_ERROR;
#endif
#endif
    return TCL_OK;
}

// Platform: the path of the running executable, in the form that the paths
// Tcl hands the filesystem take.
#ifdef _WIN32
// Tcl's normal form: forward slashes and the real case of every component.
std::string ExecutablePath() {
    Tcl_Obj* name = Tcl_NewStringObj(Tcl_GetNameOfExecutable(), -1);
    Tcl_IncrRefCount(name);
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, name);
    std::string path = norm ? Tcl_GetString(norm) : "";
    Tcl_DecrRefCount(name);
    return path;
}
#else
// The kernel's name for the running file, which has every link resolved, as
// Tcl's normalised paths do.
std::string ExecutablePath() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}
#endif

}  // namespace

#if TCL_MAJOR_VERSION >= 9
// Tcl 9: the hook for embedders is public.
#define TAVEL_SET_PRE_INIT_SCRIPT Tcl_SetPreInitScript
#else
// Tcl's hook for embedders; not in the public headers of 8.6.
extern "C" const char* TclSetPreInitScript(const char* script);
#define TAVEL_SET_PRE_INIT_SCRIPT TclSetPreInitScript
#endif

namespace {

// Written into the executables that tavel builds on this runtime (support/stamp.hpp);
// volatile, so that the stamp is read as the file holds it.
volatile char g_stamp[] = TAVEL_STAMP_BARE;

struct Stamp {
    bool application = false;
    std::uint64_t start = 0;  // where the application's archive begins
};

Stamp OwnStamp() {
    Stamp stamp;
    stamp.application = g_stamp[k_stamp_magic_size] == k_stamp_application;
    for (std::size_t i = k_stamp_magic_size + 1; i < k_stamp_size; ++i) {
        char c = g_stamp[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return Stamp{true, UINT64_MAX};  // a stamp that no build wrote: nothing matches it
        stamp.start = stamp.start * 16 + static_cast<std::uint64_t>(digit);
    }
    return stamp;
}

// Why the program must not start ("" when it may): a damaged archive, or,
// in a built application, anything but a whole archive that begins where the
// build wrote it and holds main.tcl.  A bare runtime without an archive is a
// plain Tcl shell.
std::string Refusal(const zipfs::Mounted& mounted) {
    if (mounted.found == archive::Found::damaged) return mounted.damage;
    Stamp stamp = OwnStamp();
    if (!stamp.application) return {};
    if (mounted.found == archive::Found::none) return "no archive ends the file";
    if (mounted.start != stamp.start) return "it does not begin where it was written";
    if (!HasEntry("main.tcl")) return "it holds no main.tcl";
    return {};
}

// Serves the archive appended to the executable and makes Tcl take its
// libraries, and the application, from there.  False, having said why on
// standard error, when the program must not start.
bool Start(const char* argv0) {
    Tcl_FindExecutable(argv0);
    std::string exe = ExecutablePath();
    zipfs::Mounted mounted = exe.empty() ? zipfs::Mounted{} : zipfs::mount(exe);
    if (std::string why = Refusal(mounted); !why.empty()) {
        std::fprintf(stderr, "%s: the archive of this program is damaged: %s\n",
                     exe.empty() ? Tcl_GetNameOfExecutable() : exe.c_str(), why.c_str());
        return false;
    }
#ifdef _WIN32
    Tcl_StaticPackage(nullptr, "registry", Registry_Init, nullptr);
    Tcl_StaticPackage(nullptr, "dde", Dde_Init, Dde_SafeInit);
#endif
#ifdef TAVEL_RUNTIME_TK
    // Known to every interpreter, also before the first Tk_Init succeeds.
    Tcl_StaticPackage(nullptr, "Tk", Tk_Init, Tk_SafeInit);
#endif
    if (mounted.found == archive::Found::whole) {
        if (HasEntry(TAVEL_TCL_LIB "/encoding")) {
            // Encodings other than the built-in ones come from the archive.
            Tcl_Obj* dirs = Tcl_NewListObj(0, nullptr);
            std::string enc = zipfs::root() + "/" TAVEL_TCL_LIB "/encoding";
            Tcl_ListObjAppendElement(nullptr, dirs, Tcl_NewStringObj(enc.c_str(), -1));
            Tcl_SetEncodingSearchPath(dirs);
            Tcl_DString ds;
            Tcl_SetSystemEncoding(nullptr, Tcl_GetEncodingNameFromEnvironment(&ds));
            Tcl_DStringFree(&ds);
        }
        if (HasEntry(TAVEL_TCL_LIB "/init.tcl")) {
            static const std::string pre_init = PreInitScript();
            TAVEL_SET_PRE_INIT_SCRIPT(pre_init.c_str());
        }
        if (HasEntry("main.tcl")) {
            std::string main_script = zipfs::root() + "/main.tcl";
            Tcl_SetStartupScript(Tcl_NewStringObj(main_script.c_str(), -1), nullptr);
        }
    }
    return true;
}

}  // namespace

// Platform: the entry points.  On Windows the arguments come as UTF-16, so
// that every character reaches argv; the Tk runtime is a GUI program, which
// opens no console window of its own.
#if defined(_WIN32) && defined(TAVEL_RUNTIME_TK)
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    if (!Start(nullptr)) return 1;
    Tk_Main(__argc, __wargv, AppInit);
    return 0;
}
#elif defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    if (!Start(nullptr)) return 1;
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
#else
int main(int argc, char** argv) {
    if (!Start(argv[0])) return 1;
#ifdef TAVEL_RUNTIME_TK
    Tk_Main(argc, argv, AppInit);
#else
    Tcl_Main(argc, argv, AppInit);
#endif
    return 0;
}
#endif
