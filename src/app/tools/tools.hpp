// One registration function per tool; each lives in the tool's own file.
#pragma once

namespace tools {
void define_basekit();
void define_build();
void define_config();
void define_deps();
void define_dist();
void define_docs();
void define_env();
void define_help();
void define_info();
void define_install();
void define_new();
void define_replace();
void define_run();
void define_shell();
void define_teapot();
void define_test();
void define_version();
}  // namespace tools
