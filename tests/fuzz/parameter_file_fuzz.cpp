// Feeds arbitrary text to the parameter-file loader, strictly and forgivingly.
// A load either succeeds or fails with PARMSET BADFILE and leaves every value
// as it was; nothing else may happen.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/parmset.hpp"
#include "support/tcl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = (tcl::find_executable("fuzz"), true);
    (void)init;
    static const TempDir dir("tavel-fuzz-parm", "/tmp");
    static const std::string file = dir.path() + "/parms";
    writefile(file, std::string(reinterpret_cast<const char*>(data), size));

    for (bool forgiving : {false, true}) {
        ParmSet parms;
        for (const char* name : {"helper.tclsh", "helper.teacup", "helper.basekit.tcl", "helper.basekit.tk"})
            parms.define(name, parmset::string_type(), "");
        parms.set("helper.teacup", "before");
        try {
            parms.load(file, forgiving);
        } catch (const Error& e) {
            if (e.code() != StringList{"PARMSET", "BADFILE"}) std::abort();
            if (parms.get("helper.teacup") != "before" || parms.get("helper.tclsh") != "") std::abort();
        }
    }
    return 0;
}
