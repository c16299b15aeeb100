// The central directory of a ZIP archive at the end of a file, read with every
// record checked against the file: where each entry's bytes lie, and whether
// the archive is whole.  It reads the classic and the ZIP64 records, and
// archives whose offsets count from the start of the file or from the start
// of the archive after other data.  It depends on the standard library alone,
// so that programs other than tavel (its runtime) can use it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zip {

// Reads `length` bytes at `offset` of the file into `out`; false when the file
// does not hold them all or cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t length, unsigned char* out)>;

// One entry as the central directory describes it, its offsets checked.
struct Record {
    std::string name;           // the name's bytes as stored
    std::uint16_t made_by = 0;  // the host system in the high byte (3: Unix)
    std::uint16_t flags = 0;
    std::uint16_t method = 0;    // 0 stored, 8 deflated
    std::uint32_t dos_time = 0;  // MS-DOS date (high half) and time
    std::uint32_t crc = 0;
    std::uint32_t external = 0;  // external attributes: a Unix mode in the high half
    std::uint64_t size = 0;      // uncompressed
    std::uint64_t compressed = 0;
    std::uint64_t header = 0;  // where its local header lies in the file
    std::uint64_t data = 0;    // where its compressed bytes begin in the file

    bool encrypted() const { return (flags & 0x0041) != 0; }  // traditional or strong encryption
    bool known_method() const { return method == 0 || method == 8; }
    bool directory() const { return !name.empty() && name.back() == '/'; }
    // The Unix mode, or 0 when the archive was not made on Unix.
    std::uint32_t unix_mode() const { return made_by >> 8 == 3 ? external >> 16 : 0; }
};

struct Index {
    // An end record ends the file: there is an archive (whole or damaged).
    bool found = false;
    // What is wrong with it ("" when it is whole), phrased to follow "the
    // archive is damaged: ".
    std::string damage;
    // Where the archive begins: the first local header, or the central
    // directory when there are no entries.  The bytes before it are what the
    // archive follows (a program, a script).
    std::uint64_t start = 0;
    std::vector<Record> records;  // in the central directory's order
};

// Reads the archive that ends a file of `file_size` bytes.  Every size and
// offset is checked against the file before anything is read or allocated
// for it: the central directory, each local header and each entry's bytes lie
// inside the file and before the central directory, a stored entry's sizes
// agree, and a deflated entry declares no more than deflate can make of its
// compressed bytes.  Entries that are encrypted, of an unknown method or with
// a name that is no relative path are the caller's to refuse (see Record and
// relative_name).
Index index(std::uint64_t file_size, const ReadAt& read);

// True when `name` stays inside the directory it is unpacked into: not empty,
// no NUL, not absolute (no leading "/" or "\", no drive letter), no "." or
// ".." part and no empty part (a "/" at the end marks a directory), with
// either slash as a separator.
bool relative_name(const std::string& name);

// The largest number of bytes a deflate stream of `compressed` bytes can
// inflate to.
inline std::uint64_t inflate_bound(std::uint64_t compressed) {
    return compressed > UINT64_MAX / 1032 ? UINT64_MAX : compressed * 1032;
}

}  // namespace zip
