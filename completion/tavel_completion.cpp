// Writes tavel's zsh and fish completions from their templates and the tool
// registry, so that they offer the very tools, topics and words that tavel
// itself knows.  Run by the build:
//     tavel_completion zsh|fish <template> <output-file>
#include <fstream>
#include <iostream>

#include "app/cli/completion.hpp"
#include "app/registry/tool.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

int main(int argc, char** argv) {
    const std::string shell = argc == 4 ? argv[1] : "";
    if (shell != "zsh" && shell != "fish") {
        std::cerr << "usage: tavel_completion zsh|fish <template> <output-file>\n";
        return 2;
    }
    try {
        tool::register_all();
        std::string script =
            completion::fill(readfile(argv[2]), shell == "zsh" ? completion::Shell::Zsh : completion::Shell::Fish);
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << script;
        out.close();
        if (!out) {
            std::cerr << "tavel_completion: cannot write " << argv[3] << "\n";
            return 1;
        }
    } catch (const Error& e) {
        std::cerr << "tavel_completion: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
