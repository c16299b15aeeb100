// Feeds arbitrary text to the project-file reader.  Every outcome must be the
// metadata of a well-formed project or the reader's own error, placed in the
// file; anything else (another error class, a crash, a hang) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/project/projectfile.hpp"
#include "metadata_invariants.hpp"
#include "support/error.hpp"
#include "support/tcl.hpp"

namespace {

bool Allowed(const Error& e) {
    // Whatever the text makes go wrong is a project-file error that names the
    // line and statement where it is.
    const std::string& m = e.message();
    return e.is(tier::k_fatal) && m.rfind("Error in project.tavel: ", 0) == 0 &&
           m.find("\n    at line ") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = (tcl::find_executable("fuzz"), true);
    (void)init;
    std::string script(reinterpret_cast<const char*>(data), size);
    try {
        check_metadata_invariants(project::parse(script));
    } catch (const Error& e) {
        if (!Allowed(e)) std::abort();
    }
    return 0;
}
