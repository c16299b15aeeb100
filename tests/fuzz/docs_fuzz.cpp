// Expands arbitrary text as a taveldoc document and as a man page, once with
// the native expander and once with tcllib's textutil::expander, the engine it
// replaced.  Every outcome must be a written page or one of the errors the
// formats report: a failing macro (SYNTAX), an unfinished macro, unbalanced
// contexts, or the expander's own context checks; and both engines must give
// the same page or the same error text.  Anything else (another error, a
// crash, a hang, a difference) is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <regex>
#include <string>

#include "common/tcllib_expander.hpp"
#include "common/text.hpp"
#include "docs/macro.hpp"
#include "docs/manpage.hpp"
#include "docs/taveldoc.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

namespace {

// Loops, waits and sleeps are left to the limits; what goes is only what no
// limit reaches: reading the console (it waits for input that never comes),
// writing to it (the fuzzer's own output), and child interpreters, which the
// limits of their parent do not cover.
const char* const k_guards = R"tcl(
foreach cmd {chan fcopy gets interp puts read} {
    rename $cmd {}
}
unset cmd
)tcl";

void Guard(Macro& m, const std::string& root) {
    m.set_command_limit(200000);
    m.set_file_root(root);  // expandfile of a device or /proc would wait or leak
    m.macroset([](Macro& p) {
        p.eval(k_guards);
        // Each input starts with a reset, so each gets its own three seconds.
        p.interp().interp().limit_time(3000);
    });
}

// Settings that a document may change and that outlive it; each input starts
// from the formats' own.
void Restore(Macro& m) {
    m.errmode("fail");
    m.textcmd("");
}

bool Allowed(const Error& e) {
    static const std::regex expander(R"(^::macro\d+ (cget|cvar|cpop) )");
    const std::string& msg = e.message();
    if (e.is(tier::k_syntax)) return msg.rfind("Error in macro at line ", 0) == 0;
    return msg.rfind("Error in reading macro at line ", 0) == 0 || msg.rfind("Error in plain text at line ", 0) == 0 ||
           msg.rfind("The following context pushed by the macros was not popped: ", 0) == 0 ||
           msg.rfind("The following contexts pushed by the macros were not popped: ", 0) == 0 ||
           msg.rfind("The macros popped ", 0) == 0 || std::regex_search(msg, expander);
}

struct Workspace {
    TempDir tmp{"tavel-fuzz-docs", "/tmp"};
    std::string dir = tmp.path();
    Workspace() {
        make_directories(dir + "/mann");
        tcl::find_executable("fuzz");
        std::cout.setstate(std::ios::badbit);  // warnings about links are not findings
        // The guards take effect from the next reset, which each format does first.
        Guard(taveldoc::processor(), dir);
        Guard(manpage::processor(), dir);
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// Runs `format` with the processor's engine as it is (native) or with
// tcllib's; returns the pages it wrote (`pages`) or its error, after checking
// that a failure is one the formats report and wrote nothing.
template <typename Format>
std::string Outcome(const char* what, Macro& processor, bool tcllib, const StringList& pages, Format format) {
    for (const auto& page : pages) ::unlink(page.c_str());
    Restore(processor);
    if (tcllib) processor.use_engine(tcllib_expander(processor.name()));
    std::string out;
    try {
        format();
        for (const auto& page : pages) {
            Check(file_exists(page));
            out += MaskTime(readfile(page));
        }
    } catch (const Error& e) {
        if (!Allowed(e)) {
            std::cerr << what << ": (" << join(e.code(), " ") << ") " << e.message() << "\n";
            std::abort();
        }
        for (const auto& page : pages) Check(!file_exists(page));
        out = "error: " + e.message();
    }
    if (tcllib) processor.use_engine(Expander::native(processor.name()));
    return out;
}

// Both engines must agree, except on text nested deeper than Tcl's parser may
// go: the native engine refuses its macros, tcllib's fed them to the parser.
template <typename Format>
void Compare(const char* what, Macro& processor, const StringList& pages, bool deep, Format format) {
    std::string native = Outcome(what, processor, false, pages, format);
    if (deep) return;
    std::string oracle = Outcome(what, processor, true, pages, format);
    if (native != oracle) {
        std::cerr << what << ": the engines differ\n--- native:\n" << native << "\n--- tcllib:\n" << oracle << "\n";
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workspace ws;
    std::string text(reinterpret_cast<const char*>(data), size);
    bool deep = tcl::nesting_depth(text) > tcl::nesting_limit();

    std::string doc = ws.dir + "/doc.taveldoc";
    writefile(doc, text);
    Compare("taveldoc", taveldoc::processor(), {ws.dir + "/doc.html"}, deep, [&] {
        taveldoc::format(doc, {"-manroot", ".."});
    });

    writefile(ws.dir + "/mann/page.manpage", text);
    Compare("manpage", manpage::processor(), {ws.dir + "/mann/page.html", ws.dir + "/mann/index.html"}, deep,
            [&] { manpage::format(ws.dir + "/mann"); });
    return 0;
}
