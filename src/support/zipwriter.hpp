// Writing ZIP archives of files on disk.  The entries are compressed side by
// side on the machine's cores and written in the order given; each is deflated
// when that makes it smaller and stored otherwise.  ZIP64 records are written
// wherever a count, size or offset does not fit the classic ones.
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
    std::string data;  // the bytes as stored
};

// The deflate level of every archive: libdeflate's 11, whose archives are no
// larger than 7-Zip's at its best (-mx=9) on Tcl sources, at a small part of
// its time once the entries are spread over the cores; the highest level (12)
// saves a tenth of a percent more for a fifth more time.  It is one fixed
// level so that equal trees give equal archives on every machine.
inline constexpr int k_level = 11;

struct Options {
    // The time of every entry, in seconds since the epoch, written as UTC;
    // without it each entry gets its file's modification time in local time.
    std::optional<std::int64_t> fixed_time;
    // Compressing threads; 0: one per processor this process may use.
    unsigned jobs = 0;
    // Files larger than this are compressed in pieces of this size, side by
    // side, and the pieces joined into one deflate stream, so that one large
    // file keeps every core busy.  Each piece starts without the window of
    // the one before, so smaller pieces cost size; 2 MiB costs less than 0.3%
    // of a large text file's.  The archive does not depend on the number of
    // cores, only on this size.
    std::uint64_t piece_size = std::uint64_t{2} << 20;
    // Prepared bytes waiting for the writer; beyond this the workers wait
    // (the piece the writer needs next always goes ahead).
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

// Writes the archive at `archive`: a temporary file beside it (an AtomicFile,
// gone after a failure or a signal that ends the run), renamed into place when
// complete, so that a failed run leaves an existing archive as it was (a link
// standing at `archive` is replaced, not written through).  An existing
// archive's permission bits, owner and group are kept; one that the user could not
// write in place is refused.  Each entry records its file's Unix mode (type
// and permissions) with Unix as the host system; a name is flagged as UTF-8
// when it is valid UTF-8 beyond ASCII, and any other name is stored as its
// bytes; the archive has no comment.  Carried entries come first, then the
// file entries.  A file that is missing when its turn comes (also a broken
// link, or anything that is no longer a regular file) is left out; a file that
// cannot be read fails the run with the system's error.  Returns the number of
// entries written.
std::size_t write(const std::string& archive, const std::vector<Entry>& entries, const Options& options = {});

// The MS-DOS date and time word pair that ZIP headers carry (date in the high
// half), clamped to the years 1980 to 2107: of `seconds` in local time, or in
// UTC when `utc`.
std::uint32_t dos_time(std::int64_t seconds, bool utc);

}  // namespace zip
