// Feeds arbitrary text to the project-file reader.  Every outcome must be the
// metadata of a well-formed project or one of the reader's own errors; anything
// else (another error class, a crash, a hang) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/project.hpp"
#include "support/error.hpp"
#include "support/tcl.hpp"

namespace {

bool Allowed(const Error& e) {
    // Project-file errors come out as FATAL; other evaluation errors are the
    // interpreter's own (TCL ..., or NONE for parse errors).
    return e.is("FATAL") || e.is("TCL") || e.is("NONE");
}

void CheckInvariants(const std::vector<std::pair<std::string, std::string>>& meta) {
    auto get = [&](const std::string& key, bool& found) {
        found = false;
        for (const auto& [k, v] : meta)
            if (k == key) {
                found = true;
                return v;
            }
        return std::string();
    };
    bool found = false;
    StringList requires_list = tcl::split(get("requires", found));
    if (!found || requires_list.empty() || requires_list.front() != "Tcl") std::abort();
    for (const auto& r : requires_list) {
        get("version-" + r, found);
        if (!found) std::abort();
        get("local-" + r, found);
        if (!found) std::abort();
    }
    for (const auto& a : tcl::split(get("apps", found))) {
        std::string t = get("exetype-" + a, found);
        if (!found || (t != "kit" && t != "exe")) std::abort();
        get("gui-" + a, found);
        if (!found) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = (tcl::find_executable("fuzz"), true);
    (void)init;
    std::string script(reinterpret_cast<const char*>(data), size);
    try {
        CheckInvariants(project::parse(script));
    } catch (const Error& e) {
        if (!Allowed(e)) std::abort();
    }
    return 0;
}
