// The entry point: registers the tools, runs the main routine, and turns every
// failure that reaches it into console output and an exit status.
#include <iostream>

#include "app/cli/main_routine.hpp"
#include "app/registry/tool.hpp"
#include "support/error.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

int main(int argc, char** argv) {
    tcl::find_executable(argv[0]);
    StringList args(argv + 1, argv + argc);
    int status = 0;
    try {
        tool::register_all();
        tavel_main(std::move(args));
    } catch (const Error& e) {
        if (e.is(tier::k_fatal)) {
            print(e.message());
            status = 1;
        } else {
            print("Unexpected error: " + e.message());
            print("(" + tcl::merge(e.code()) + ")");
            print("");
            print(e.trace());
            // Reported, but still a failure: the exit status says so.
            status = 1;
        }
    } catch (const std::exception& e) {
        print(std::string("Unexpected error: ") + e.what());
        print("(NONE)");
        print("");
        print(e.what());
        status = 1;
    }
    flush_output();
    return status;
}
