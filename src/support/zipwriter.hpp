// Writing ZIP archives of files on disk.  The entries are compressed side by
// side on the machine's cores and written in the order given; each is deflated
// at the highest level when that makes it smaller and stored otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip {

struct Entry {
    std::string name;  // the path inside the archive, with "/" separators
    std::string file;  // the file on disk whose bytes it holds
};

// An entry taken over as it is stored in another archive (see zipreader.hpp):
// its compressed bytes are written unchanged.
struct RawEntry {
    std::string name;
    std::uint32_t mode = 0;      // Unix mode (type and permissions)
    std::uint32_t dos_time = 0;  // MS-DOS date and time, as stored
    bool deflated = false;       // else stored
    std::uint64_t size = 0;      // uncompressed
    std::uint32_t crc = 0;
    std::string data;            // the bytes as stored
};

struct Options {
    // The time of every entry, in seconds since the epoch, written as UTC;
    // without it each entry gets its file's modification time in local time.
    std::optional<std::int64_t> fixed_time;
    // Compressing threads; 0: one per processor this process may use.
    unsigned jobs = 0;
    // Files up to this size are read whole and compressed side by side; larger
    // ones are streamed through zlib at its highest level, one at a time, so
    // that memory stays bounded.
    std::uint64_t whole_file_limit = std::uint64_t{64} << 20;
    // Prepared bytes waiting for the writer; beyond this the workers wait
    // (the entry the writer needs next always goes ahead).
    std::uint64_t memory_budget = std::uint64_t{512} << 20;
    // Bytes that the file starts with before the archive (a program that
    // reads the archive at its own end, or a script); every offset in the
    // archive counts from the start of the file, so that readers of the whole
    // file find the entries.
    std::string prefix;
    // Entries written first, before those read from disk.
    std::vector<RawEntry> carried;
    // The permission bits of a new file; an existing one keeps its own.
    // Without it: 0666 less the umask.
    std::optional<unsigned> mode;
};

// Writes the archive at `archive`: a temporary file beside it, renamed into
// place when complete, so that a failed run leaves an existing archive as it
// was (a link standing at `archive` is replaced, not written through).  An
// existing archive's permission bits are kept; one that the user could not
// write in place is refused.  Each entry records its file's
// Unix mode (type and permissions) with Unix as the host system; the archive
// has no comment.  Carried entries come first, then the file entries.  A file that is missing when its turn comes (also a broken
// link, or anything that is no longer a regular file) is left out; a file that
// cannot be read fails the run with the system's error.  Returns the number of
// entries written.
std::size_t write(const std::string& archive, const std::vector<Entry>& entries, const Options& options = {});

// The MS-DOS date and time word pair that ZIP headers carry (date in the high
// half), clamped to the years 1980 to 2107: of `seconds` in local time, or in
// UTC when `utc`.
std::uint32_t dos_time(std::int64_t seconds, bool utc);

}  // namespace zip
