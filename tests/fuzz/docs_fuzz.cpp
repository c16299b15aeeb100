// Expands arbitrary text as a taveldoc document and as a man page.  Every
// outcome must be a written page or one of the errors the formats report: a
// failing macro (SYNTAX), an unfinished macro, unbalanced contexts, or the
// expander's own context checks.  Anything else (another error, a crash, a
// hang) is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <regex>
#include <string>

#include "support/error.hpp"
#include "support/files.hpp"
#include "docs/macro.hpp"
#include "docs/manpage.hpp"
#include "docs/taveldoc.hpp"
#include "support/tcl.hpp"

namespace {

// Commands that can wait or spin without running further commands, so that
// the command limit cannot stop them, and the console ones.
const char* const k_guards = R"tcl(
foreach cmd {after chan fcopy gets interp puts read time update vwait while for} {
    rename $cmd {}
}
unset cmd
)tcl";

void Guard(Macro& m) {
    m.set_command_limit(200000);
    m.macroset([](Macro& p) { p.eval(k_guards); });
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
    if (e.is("SYNTAX")) return msg.rfind("Error in macro at line ", 0) == 0;
    return msg.rfind("Error in reading macro at line ", 0) == 0 ||
           msg.rfind("Error in plain text at line ", 0) == 0 ||
           msg.rfind("The following context pushed by the macros was not popped: ", 0) == 0 ||
           msg.rfind("The following contexts pushed by the macros were not popped: ", 0) == 0 ||
           msg.rfind("The macros popped ", 0) == 0 || std::regex_search(msg, expander);
}

struct Workspace {
    std::string dir;
    Workspace() {
        char tmpl[] = "/tmp/tavel-fuzz-docs-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        make_directories(dir + "/mann");
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workspace ws = [] {
        tcl::find_executable("fuzz");
        std::cout.setstate(std::ios::badbit);  // warnings about links are not findings
        // The guards take effect from the next reset, which each format does first.
        Guard(taveldoc::processor());
        Guard(manpage::processor());
        Workspace w;
        return w;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    Restore(taveldoc::processor());
    Restore(manpage::processor());

    std::string doc = ws.dir + "/doc.taveldoc";
    std::string page = ws.dir + "/doc.html";
    writefile(doc, text);
    ::unlink(page.c_str());
    try {
        taveldoc::format(doc, {"-manroot", ".."});
        Check(file_exists(page));
    } catch (const Error& e) {
        if (!Allowed(e)) {
            std::cerr << "taveldoc: (" << e.code_text() << ") " << e.message() << "\n";
            std::abort();
        }
        Check(!file_exists(page));
    }

    std::string man = ws.dir + "/mann/page.manpage";
    std::string html = ws.dir + "/mann/page.html";
    std::string index = ws.dir + "/mann/index.html";
    writefile(man, text);
    ::unlink(html.c_str());
    ::unlink(index.c_str());
    try {
        manpage::format(ws.dir + "/mann");
        Check(file_exists(html) && file_exists(index));
    } catch (const Error& e) {
        if (!Allowed(e)) {
            std::cerr << "manpage: (" << e.code_text() << ") " << e.message() << "\n";
            std::abort();
        }
        Check(!file_exists(html) && !file_exists(index));
    }
    return 0;
}
