/*
 * Splits a basekit's file name into its record's fields with one regular expression; a "-thread"
 * ending marks the kit as threaded.
 */
#include "app/packages/basekit_name.hpp"

#include "support/files.hpp"
#include "support/tcl.hpp"

namespace basekit {

std::string threaded(const std::string& name) { return tcl::string_match("*-thread", name) ? "yes" : "no"; }

bool parse_appname(const std::string& appname, Record& record) {
    std::string stem = file_extension(appname) == ".exe" ? file_rootname(appname) : appname;
    StringList groups = tcl::split(
        tcl::host().call({"regexp", "-inline", "--", "^application-(base-(tcl|tk)(-thread)?)-([0-9.]+)-(.+)$", stem}));
    // A match yields six elements, the whole match first:
    // application-base-tk-thread-8.6.1-linux-x86 gives name base-tk-thread, version 8.6.1,
    // platform linux-x86.
    if (groups.size() != 6) return false;
    record = {{"name", groups[1]},
              {"version", groups[4]},
              {"platform", groups[5]},
              {"tcltk", groups[2]},
              {"threaded", threaded(groups[1])},
              {"appname", appname},
              {"source", "local"}};
    return true;
}

}  // namespace basekit
