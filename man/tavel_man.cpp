// Writes tavel(1) from the tool registry, so that the manual page shows the
// very texts that "tavel help" prints.  Run by the build.
#include <fstream>
#include <iostream>

#include "app/cli/manpages.hpp"
#include "app/registry/tool.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tavel_man <output-file> <date>\n";
        return 2;
    }
    tool::register_all();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << manpages::tavel_1(argv[2]);
    out.close();
    if (!out) {
        std::cerr << "tavel_man: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
