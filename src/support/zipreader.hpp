// Reading ZIP archives, also those that follow other data in a file (a
// program, a script), with every size and offset checked against the file
// (see zipindex.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fd.hpp"
#include "support/zipindex.hpp"
#include "support/zipwriter.hpp"

namespace zip {

// The entries of an archive as stored, to be carried into a new one
// unchanged, and where the archive begins in its file.
struct Contents {
    // The bytes of the file before the first entry: what the archive follows.
    std::string prefix;
    std::vector<RawEntry> entries;  // in the archive's order
};

// Reads the archive in `path`.  Raises an error with the system's message when
// the file cannot be read, "\"$path\" is not a ZIP archive" when it holds none,
// "\"$path\" is a damaged ZIP archive: ..." saying what is wrong, and refuses an
// archive holding an encrypted entry, an entry of an unknown compression
// method, or an entry whose name is no relative path inside the archive
// (`../x`, `/x`), naming the entry.  No more is read or allocated than the file
// holds.
Contents read_raw(const std::string& path);

// An entry as the archive's central directory describes it.
struct EntryInfo {
    std::string name;
    std::uint32_t mode = 0;        // Unix mode (type and permissions); 0 when none was recorded
    std::uint64_t size = 0;        // uncompressed, as declared
    std::uint64_t compressed = 0;  // as declared
    bool encrypted = false;
    bool known_method = false;  // stored or deflated
    bool directory() const { return !name.empty() && name.back() == '/'; }
};

// Reads an archive entry by entry, inflating each as it goes, so that an
// entry's bytes can be checked and written out without holding the archive
// in memory.
class Reader {
public:
    // Raises an error with the system's message when the file cannot be
    // read, "\"$path\" is not a ZIP archive" when it holds none, and
    // "\"$path\" is a damaged ZIP archive: ..." when its directory is damaged.
    explicit Reader(const std::string& path);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // The entries, in the archive's order.
    const std::vector<EntryInfo>& entries() const { return entries_; }
    // Writes the inflated bytes of entry `index` to the file descriptor `fd`.
    // Raises "\"$path\": entry \"$name\" is damaged" when the bytes are more or
    // fewer than declared or their checksum is wrong, and refuses an encrypted
    // entry or one of an unknown method the same way, before reading it.
    void extract(std::size_t index, int fd);
    // The inflated bytes of entry `index`; more than `limit` of them is the
    // damage above.
    std::string read(std::size_t index, std::uint64_t limit);

private:
    template <typename Sink>
    void Inflate(std::size_t index, std::uint64_t limit, Sink sink);

    std::string path_;
    Fd fd_;
    std::vector<EntryInfo> entries_;
    std::vector<Record> records_;
};

}  // namespace zip
