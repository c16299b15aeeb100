// The entry point: registers the tools, runs the main routine, and turns every
// failure that reaches it into console output and an exit status.

#include "app/cli/main_routine.hpp"
#include "app/registry/tool.hpp"
#include "support/error.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

int main(int argc, char** argv) {
    tcl::find_executable(argv[0]);
    StringList args(argv + 1, argv + argc);
    int status = exit_status::k_success;
    try {
        tool::register_all();
        tavel_main(std::move(args));
    } catch (const Error& e) {
        if (e.is(tier::k_fatal)) {
            print(e.message());
        } else {
            print("Unexpected error: " + e.message());
            print("(" + tcl::merge(e.code()) + ")");
            print("");
            print(e.trace());
            if (auto* option = dynamic_cast<const UnknownGlobalOption*>(&e); option && !option->hint().empty())
                print(option->hint());
        }
        status = exit_status_of(e);
    } catch (const std::exception& e) {
        print(std::string("Unexpected error: ") + e.what());
        print("(NONE)");
        print("");
        print(e.what());
        status = exit_status::k_fault;
    }
    flush_output();
    return status;
}
