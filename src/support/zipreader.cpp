/*
 * Opens a file, has zip::index check its directory through positioned reads, and turns the result
 * into entries. There are two ways in: read_raw refuses unsuitable archives as a whole and copies
 * the stored bytes without inflating them, while Reader keeps the file open and decodes one entry
 * at a time. Both extract and read go through Inflate, which checks size and checksum and passes
 * each piece to a sink.
 */
#include "support/zipreader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "support/error.hpp"

namespace zip {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& what) { plain_error("\"" + path + "\" " + what); }

Fd Open(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) posix_error("open", path, errno);
    return fd;
}

// pread may return fewer bytes than asked for, so it is repeated until all have come. An
// interrupted call is tried again; the end of the file, a return of 0, counts as failure. The
// descriptor's own position is not moved.
bool PreadAll(int fd, std::uint64_t offset, std::size_t length, unsigned char* out) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The checked directory of the archive open on `fd`.
Index IndexOf(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) posix_error("read", path, errno);
    Index index = zip::index(static_cast<std::uint64_t>(st.st_size),
                             [fd](std::uint64_t offset, std::size_t length, unsigned char* out) {
                                 return PreadAll(fd, offset, length, out);
                             });
    if (!index.found) Refuse(path, "is not a ZIP archive");
    if (!index.damage.empty()) Refuse(path, "is a damaged ZIP archive: " + index.damage);
    return index;
}

}  // namespace

Contents read_raw(const std::string& path) {
    Fd owned = Open(path);
    int fd = owned.get();
    Index index = IndexOf(fd, path);
    // Checked first, so that nothing is read from an archive that is refused.
    for (const auto& r : index.records) {
        if (r.encrypted()) Refuse(path, "holds an encrypted entry \"" + r.name + "\"");
        if (!r.known_method())
            Refuse(path,
                   "holds entry \"" + r.name + "\" compressed by an unknown method (" + std::to_string(r.method) + ")");
        if (!relative_name(r.name))
            Refuse(path, "holds an entry whose name leads out of the archive: \"" + r.name + "\"");
    }
    Contents contents;
    for (const auto& r : index.records) {
        RawEntry entry;
        entry.name = r.name;
        // Taken whatever system made the entry, whereas unix_mode gives 0 for one not made on
        // Unix.
        entry.mode = r.external >> 16;
        entry.dos_time = r.dos_time;
        entry.deflated = r.method == 8;
        entry.size = r.size;
        entry.crc = r.crc;
        // The index has checked that the bytes lie inside the file.
        entry.data.resize(static_cast<std::size_t>(r.compressed));
        if (!PreadAll(fd, r.data, entry.data.size(), reinterpret_cast<unsigned char*>(entry.data.data())))
            Refuse(path, "is a damaged ZIP archive: entry \"" + r.name + "\" cannot be read");
        contents.entries.push_back(std::move(entry));
    }
    contents.prefix.resize(static_cast<std::size_t>(index.start));
    if (!PreadAll(fd, 0, contents.prefix.size(), reinterpret_cast<unsigned char*>(contents.prefix.data())))
        Refuse(path, "is not a ZIP archive");
    return contents;
}

Reader::Reader(const std::string& path) : path_(path), fd_(Open(path)) {
    // Filled in the same order as entries_, so one index serves both vectors.
    records_ = IndexOf(fd_.get(), path).records;
    for (const auto& r : records_)
        entries_.push_back({r.name, r.unix_mode(), r.size, r.compressed, r.encrypted(), r.known_method()});
}

Reader::~Reader() = default;

// Decodes an entry in pieces of at most 64 KiB and gives each to the sink, which returns false to
// stop. The checksum is known only at the end, so the sink has already had the bytes when damage
// is raised.
template <typename Sink>
void Reader::Inflate(std::size_t index, std::uint64_t limit, Sink sink) {
    const Record& r = records_.at(index);
    auto damaged = [&] { plain_error("\"" + path_ + "\": entry \"" + r.name + "\" is damaged"); };
    if (r.encrypted() || !r.known_method()) damaged();
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    z_stream z{};
    // Negative window bits select a bare deflate stream without zlib's header and trailer, which
    // is how ZIP stores it.
    if (r.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) plain_error("couldn't set up decompression");
    // Releases the zlib state also when an error is thrown; for a stored entry the pointer is null
    // and inflateEnd is not called.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(r.method == 8 ? &z : nullptr, inflateEnd);
    std::uint64_t read = 0, total = 0;
    std::uint32_t crc = 0;
    // Stored data has no end marker, so its end is judged by the byte count alone.
    bool ended = r.method == 0;
    auto emit = [&](const unsigned char* data, std::size_t size) {
        total += size;
        // Tested before the sink is called, so a sink never receives more than the limit or the
        // declared size.
        if (total > limit || total > r.size) damaged();
        crc = static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
        // The empty message just unwinds the decoding; extract, whose sink can return false,
        // raises the system's error in its place.
        if (!sink(reinterpret_cast<const char*>(data), size)) plain_error("");
    };
    while (read < r.compressed && !(r.method == 8 && ended)) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), r.compressed - read));
        if (!PreadAll(fd_.get(), r.data + read, chunk, in.data())) damaged();
        read += chunk;
        if (r.method == 0) {
            emit(in.data(), chunk);
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(chunk);
        while (z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int rc = ::inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) damaged();
            emit(out.data(), out.size() - z.avail_out);
            ended = rc == Z_STREAM_END;
        }
    }
    // A deflate stream cut off before its end marker leaves ended unset, even if the bytes so far
    // add up.
    if (!ended || total != r.size || crc != r.crc) damaged();
}

void Reader::extract(std::size_t index, int fd) {
    int failed = 0;
    try {
        Inflate(index, records_.at(index).size, [&](const char* data, std::size_t size) {
            while (size > 0) {
                ssize_t w = ::write(fd, data, size);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) {
                    // Saved at once, because later calls may change errno.
                    failed = errno;
                    return false;
                }
                data += w;
                size -= static_cast<std::size_t>(w);
            }
            return true;
        });
    } catch (const Error&) {
        // With no write failure recorded, the error came from the decoding and passes on
        // unchanged.
        if (!failed) throw;
    }
    if (failed) posix_error(failed, "error writing \"" + records_[index].name + "\"");
}

std::string Reader::read(std::size_t index, std::uint64_t limit) {
    std::string out;
    // An entry of exactly limit bytes still passes; one byte more raises the damage error.
    Inflate(index, limit, [&](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
    return out;
}

}  // namespace zip
