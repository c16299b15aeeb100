#include "support/zipwriter.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <minizip/zip.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/error.hpp"
#include "support/files.hpp"

namespace zip {

namespace {

// "Version made by": Unix (3) as the host, ZIP format version 2.0.
constexpr uLong k_made_by = (3u << 8) | 20u;
// General-purpose flag 11: the name is UTF-8.
constexpr uLong k_utf8_flag = 1u << 11;
constexpr std::uint64_t k_zip32_limit = 0xffffffffu;

[[noreturn]] void PosixError(const std::string& what, const std::string& path, int err) {
    std::vector<std::string> code = posix_code(err);
    throw Error(code, "couldn't " + what + " \"" + path + "\": " + code[2]);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// What one entry's turn found on disk.
struct Slot {
    bool missing = false;
    bool streamed = false;   // too large to hold: the writer streams it
    bool deflated = false;
    std::uint32_t mode = 0;  // st_mode
    std::int64_t mtime = 0;
    std::uint64_t size = 0;  // uncompressed
    std::uint32_t crc = 0;
    std::vector<unsigned char> data;  // the bytes as written into the archive
};

// Opens a file for reading without ever blocking on a FIFO or device that
// took a regular file's place.  Returns -1 with `missing` set when there is
// nothing to archive there.
int OpenEntry(const std::string& path, struct stat& st, bool& missing) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
            missing = true;
            return -1;
        }
        PosixError("open", path, errno);
    }
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        PosixError("read", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        missing = true;
        return -1;
    }
    return fd;
}

// Reads the file as it was measured: up to `expect` bytes (fewer if it shrank
// meanwhile), so that a file that keeps growing cannot make the read endless.
void ReadAll(int fd, const std::string& path, std::uint64_t expect, std::vector<unsigned char>& out) {
    out.resize(static_cast<size_t>(expect));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            PosixError("read", path, errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
}

// Compresses one whole file: deflated when that is smaller, stored otherwise.
void Prepare(const Entry& entry, Slot& slot, libdeflate_compressor* compressor, std::uint64_t whole_limit) {
    struct stat st {};
    int raw_fd = OpenEntry(entry.file, st, slot.missing);
    if (raw_fd < 0) return;
    Fd fd(raw_fd);
    slot.mode = st.st_mode;
    slot.mtime = st.st_mtime;
    slot.size = static_cast<std::uint64_t>(st.st_size);
    if (slot.size > whole_limit) {
        // Decide here whether deflating pays; the writer reads it again.
        slot.streamed = true;
        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Error({"NONE"}, "couldn't set up compression");
        std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
        std::vector<unsigned char> in(1 << 20), out(1 << 20);
        std::uint64_t total = 0, packed = 0;
        while (true) {
            ssize_t n = ::read(fd.get(), in.data(), in.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                PosixError("read", entry.file, errno);
            }
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            total += static_cast<std::uint64_t>(n);
            int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&z, flush);
                packed += out.size() - z.avail_out;
            } while (z.avail_out == 0 && rc != Z_STREAM_END);
            if (n == 0) break;
        }
        slot.deflated = total > 0 && packed < total;
        return;
    }
    ReadAll(fd.get(), entry.file, slot.size, slot.data);
    slot.size = slot.data.size();
    slot.crc = libdeflate_crc32(0, slot.data.data(), slot.data.size());
    if (slot.data.empty()) return;
    std::vector<unsigned char> packed(slot.data.size() - 1);
    size_t n = packed.empty() ? 0
                              : libdeflate_deflate_compress(compressor, slot.data.data(), slot.data.size(),
                                                            packed.data(), packed.size());
    if (n > 0) {
        packed.resize(n);
        slot.data.swap(packed);
        slot.deflated = true;
    }
}

// minizip's file functions over a stdio stream that this module opened itself
// (so that the temporary file is never opened again by name).
voidpf ZOpen(voidpf opaque, const void*, int) { return opaque; }
uLong ZRead(voidpf, voidpf stream, void* buf, uLong size) {
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}
uLong ZWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE*>(stream)));
}
ZPOS64_T ZTell(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(::ftello(static_cast<FILE*>(stream))); }
long ZSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
    return ::fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}
int ZClose(voidpf, voidpf) { return 0; }  // the stream's owner closes it
int ZError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The archive being written: a temporary file beside the final name, removed
// unless it was renamed into place.
class Output {
public:
    Output(const std::string& archive, const Options& options) : archive_(archive), new_mode_(options.mode) {
        // An archive that could not be written in place is not replaced either.
        struct stat old {};
        if (::lstat(archive.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::access(archive.c_str(), W_OK) != 0)
            PosixError("open", archive, errno);
        std::string name = ".";
        name += file_tail(archive);
        name += ".XXXXXX";
        tmp_ = file_join(file_dirname(archive), name);
        int fd = ::mkstemp(tmp_.data());
        if (fd < 0) {
            int err = errno;
            tmp_.clear();
            PosixError("open", archive, err);
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            int err = errno;
            ::close(fd);
            Discard();
            PosixError("open", archive, err);
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        if (!options.prefix.empty() &&
            std::fwrite(options.prefix.data(), 1, options.prefix.size(), file_) != options.prefix.size()) {
            int err = errno;
            std::fclose(file_);
            file_ = nullptr;
            Discard();
            PosixError("write", archive, err ? err : EIO);
        }
        zlib_filefunc64_def funcs{};
        funcs.zopen64_file = ZOpen;
        funcs.zread_file = ZRead;
        funcs.zwrite_file = ZWrite;
        funcs.ztell64_file = ZTell;
        funcs.zseek64_file = ZSeek;
        funcs.zclose_file = ZClose;
        funcs.zerror_file = ZError;
        funcs.opaque = file_;
        // After a prefix, minizip's append mode writes offsets from the file's start.
        zip_ = zipOpen2_64(archive.c_str(), options.prefix.empty() ? APPEND_STATUS_CREATE : APPEND_STATUS_CREATEAFTER,
                           nullptr, &funcs);
        if (!zip_) Fail();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (zip_) zipClose(zip_, nullptr);
        if (file_) std::fclose(file_);
        Discard();
    }

    void add(const Entry& entry, const Slot& slot, const Options& options) {
        zip_fileinfo info{};
        info.dosDate = options.fixed_time ? dos_time(*options.fixed_time, true) : dos_time(slot.mtime, false);
        info.external_fa = static_cast<uLong>(slot.mode) << 16;
        uLong flags = IsAscii(entry.name) ? 0 : k_utf8_flag;
        int method = slot.deflated ? Z_DEFLATED : 0;
        int level = slot.deflated ? 9 : 0;  // 9 marks "maximum compression" in the flags
        bool raw = !slot.streamed;
        int zip64 = slot.size >= k_zip32_limit ? 1 : 0;
        if (zipOpenNewFileInZip4_64(zip_, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                    raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, k_made_by, flags,
                                    zip64) != ZIP_OK)
            Fail();
        if (raw) {
            Put(slot.data.data(), slot.data.size());
            if (zipCloseFileInZipRaw64(zip_, slot.size, slot.crc) != ZIP_OK) Fail();
        } else {
            Stream(entry, slot.size);
            if (zipCloseFileInZip(zip_) != ZIP_OK) Fail();
        }
    }

    void add_raw(const RawEntry& entry) {
        zip_fileinfo info{};
        info.dosDate = entry.dos_time;
        info.external_fa = static_cast<uLong>(entry.mode) << 16;
        uLong flags = IsAscii(entry.name) ? 0 : k_utf8_flag;
        int zip64 = entry.size >= k_zip32_limit ? 1 : 0;
        if (zipOpenNewFileInZip4_64(zip_, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    entry.deflated ? Z_DEFLATED : 0, entry.deflated ? 9 : 0, 1, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, k_made_by, flags, zip64) != ZIP_OK)
            Fail();
        Put(reinterpret_cast<const unsigned char*>(entry.data.data()), entry.data.size());
        if (zipCloseFileInZipRaw64(zip_, entry.size, entry.crc) != ZIP_OK) Fail();
    }

    // Completes the archive and renames it into place.
    void finish() {
        int rc = zipClose(zip_, nullptr);
        zip_ = nullptr;
        if (rc != ZIP_OK) Fail();
        struct stat old {};
        mode_t mode;
        if (::lstat(archive_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            mode = old.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = (new_mode_ ? *new_mode_ : 0666) & ~mask;
        }
        ::fchmod(::fileno(file_), mode);
        bool bad = std::fflush(file_) != 0 || std::ferror(file_);
        int err = errno;
        bad = std::fclose(file_) != 0 || bad;
        if (bad && err == 0) err = errno;
        file_ = nullptr;
        if (bad) PosixError("write", archive_, err ? err : EIO);
        if (::rename(tmp_.c_str(), archive_.c_str()) != 0) PosixError("write", archive_, errno);
        tmp_.clear();
    }

private:
    void Put(const unsigned char* data, size_t size) {
        while (size > 0) {
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
            if (zipWriteInFileInZip(zip_, data, chunk) != ZIP_OK) Fail();
            data += chunk;
            size -= chunk;
        }
    }

    // Copies the file as it was measured (at most `size` bytes).
    void Stream(const Entry& entry, std::uint64_t size) {
        struct stat st {};
        bool missing = false;
        int raw_fd = OpenEntry(entry.file, st, missing);
        // Gone since it was measured: an empty entry keeps the archive whole.
        if (raw_fd < 0) return;
        Fd fd(raw_fd);
        std::vector<unsigned char> buf(1 << 20);
        while (size > 0) {
            ssize_t n = ::read(fd.get(), buf.data(), static_cast<size_t>(std::min<std::uint64_t>(buf.size(), size)));
            if (n < 0) {
                if (errno == EINTR) continue;
                PosixError("read", entry.file, errno);
            }
            if (n == 0) break;
            Put(buf.data(), static_cast<size_t>(n));
            size -= static_cast<std::uint64_t>(n);
        }
    }

    [[noreturn]] void Fail() {
        int err = file_ && std::ferror(file_) ? errno : 0;
        PosixError("write", archive_, err ? err : EIO);
    }

    void Discard() {
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
        tmp_.clear();
    }

    std::string archive_;
    std::optional<unsigned> new_mode_;
    std::string tmp_;
    FILE* file_ = nullptr;
    zipFile zip_ = nullptr;
};

// The processors this process may run on (fewer than the machine's under
// taskset or a container's CPU set).
unsigned Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Entries are prepared by a pool of workers, at most a window ahead of the
// writer, and written strictly in order by the calling thread.
class Pipeline {
public:
    Pipeline(const std::vector<Entry>& entries, const Options& options)
        : entries_(entries), options_(options), slots_(entries.size()), ready_(entries.size(), 0) {
        unsigned jobs = options.jobs ? options.jobs : Cores();
        jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries.size(), 1)));
        window_ = std::max<size_t>(4 * jobs, 8);
        for (unsigned i = 0; i < jobs; ++i) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // Fewer threads than cores still do the work; none cannot.
                if (workers_.empty()) throw;
                break;
            }
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        more_.notify_all();
        for (auto& t : workers_) t.join();
    }

    // Waits for entry `i`, in order, and hands over what was found.  Raises
    // the error that preparing it met.
    Slot take(size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return ready_[i] != 0; });
        if (errors_.size() > i && errors_[i]) std::rethrow_exception(errors_[i]);
        Slot slot = std::move(slots_[i]);
        slots_[i] = Slot{};
        bool over_budget = in_flight_ >= options_.memory_budget;
        in_flight_ -= std::min(in_flight_, slot.data.size());
        written_ = i + 1;
        lock.unlock();
        // One more place in the window: one worker can start.  Bytes freed
        // under a full budget may let several go.
        if (over_budget)
            more_.notify_all();
        else
            more_.notify_one();
        return slot;
    }

private:
    void Work() {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(12), libdeflate_free_compressor);
        while (true) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                more_.wait(lock, [&] {
                    return stop_ || next_ >= entries_.size() ||
                           (next_ < written_ + window_ && (in_flight_ < options_.memory_budget || next_ == written_));
                });
                if (stop_ || next_ >= entries_.size()) return;
                i = next_++;
            }
            Slot slot;
            std::exception_ptr error;
            try {
                if (!compressor) throw Error({"NONE"}, "couldn't set up compression");
                Prepare(entries_[i], slot, compressor.get(), options_.whole_file_limit);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                in_flight_ += slot.data.size();
                slots_[i] = std::move(slot);
                if (error) {
                    if (errors_.size() <= i) errors_.resize(i + 1);
                    errors_[i] = error;
                }
                ready_[i] = 1;
            }
            done_.notify_one();  // only the writer waits for entries
        }
    }

    const std::vector<Entry>& entries_;
    const Options& options_;
    std::vector<Slot> slots_;
    std::vector<char> ready_;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable more_, done_;
    size_t next_ = 0, written_ = 0, window_ = 8, in_flight_ = 0;
    bool stop_ = false;
};

}  // namespace

std::uint32_t dos_time(std::int64_t seconds, bool utc) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    bool ok = utc ? ::gmtime_r(&t, &tm) != nullptr : ::localtime_r(&t, &tm) != nullptr;
    if (!ok || tm.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    if (tm.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (static_cast<std::uint32_t>(tm.tm_year - 80) << 25) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
           (static_cast<std::uint32_t>(tm.tm_mday) << 16) | (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
           (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

std::size_t write(const std::string& archive, const std::vector<Entry>& entries, const Options& options) {
    Output out(archive, options);
    std::size_t count = 0;
    for (const auto& entry : options.carried) {
        out.add_raw(entry);
        ++count;
    }
    {
        Pipeline pipeline(entries, options);
        for (size_t i = 0; i < entries.size(); ++i) {
            Slot slot = pipeline.take(i);
            if (slot.missing) continue;
            out.add(entries[i], slot, options);
            ++count;
        }
    }
    out.finish();
    return count;
}

}  // namespace zip
