// The archive at the end of tavel's runtime, as the files and directories
// that the runtime serves: an index of it built from the bytes of the whole
// file, and each file's bytes, checked.  No Tcl and no operating system here.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace archive {

struct Node {
    bool dir = false;
    std::uint64_t size = 0;  // uncompressed
    std::uint32_t mode = 0;  // st_mode as served: read-only
    std::time_t mtime = 0;
    std::uint64_t ino = 0;
    // Files: where the bytes lie in the file and how they are kept.
    std::uint64_t data = 0, compressed = 0;
    std::uint32_t crc = 0;
    bool deflated = false;
    std::vector<std::string> children;  // directories: the names inside
};

struct Archive {
    const unsigned char* bytes = nullptr;  // the whole file
    std::uint64_t size = 0;
    std::uint64_t start = 0;                      // where the archive begins in the file
    std::unordered_map<std::string, Node> nodes;  // by path below the root; "" is the root
};

enum class Found {
    none,     // no archive ends the file
    damaged,  // one does, but it cannot be served whole
    whole,
};

struct Opened {
    Found found = Found::none;
    std::string damage;                // what is wrong, when damaged
    std::unique_ptr<Archive> archive;  // when whole
};

// Indexes the archive that ends the `size` bytes at `bytes` (which stay
// valid as long as the archive is used).  Directories that only the entries'
// names imply get `mtime`.  An archive with an encrypted entry, an entry of
// an unknown compression method, a name that is no relative path, or a name
// that is both a file and a directory is damaged.
Opened open(const unsigned char* bytes, std::uint64_t size, std::time_t mtime);

// The bytes of a file node, inflated and checked against its size and CRC;
// false when they are damaged.
bool read(const Archive& archive, const Node& node, std::string& out);

// The time that an MS-DOS date and time word pair gives, in local time.
std::time_t dos_time(std::uint32_t dos);

}  // namespace archive
