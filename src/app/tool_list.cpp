// Registers every tool of tavel, once, before the main routine runs.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"

void tool::register_all() {
    static bool done = false;
    if (done) return;
    done = true;
    tools::define_basekit();
    tools::define_build();
    tools::define_config();
    tools::define_deps();
    tools::define_dist();
    tools::define_docs();
    tools::define_env();
    tools::define_help();
    tools::define_info();
    tools::define_install();
    tools::define_new();
    tools::define_replace();
    tools::define_run();
    tools::define_shell();
    tools::define_teapot();
    tools::define_test();
    tools::define_version();
}
