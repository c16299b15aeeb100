// Feeds arbitrary bytes to the runtime's index of the archive at the end of
// its file, as if they were the executable.  The index either serves a
// consistent tree (every directory's children are nodes, every file's bytes
// lie in the input) or reports the archive missing or damaged; reading a
// file either gives exactly its declared bytes or fails.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    archive::Opened opened = archive::open(data, size, 0);
    if (opened.found != archive::Found::whole) {
        if (opened.archive || (opened.found == archive::Found::damaged) == opened.damage.empty()) std::abort();
        return 0;
    }
    const archive::Archive& a = *opened.archive;
    if (!a.nodes.count("") || !a.nodes.at("").dir || a.start > size) std::abort();
    for (const auto& [path, node] : a.nodes) {
        for (const auto& child : node.children)
            if (!node.dir || !a.nodes.count(path.empty() ? child : path + "/" + child)) std::abort();
        if (node.dir) continue;
        if (node.data > size || node.compressed > size - node.data) std::abort();
        if (node.size > (std::uint64_t{1} << 24)) continue;  // a large entry costs time, not coverage
        std::string out;
        if (archive::read(a, node, out) && out.size() != node.size) std::abort();
    }
    return 0;
}
