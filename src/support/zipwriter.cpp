#include "support/zipwriter.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/error.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace zip {

namespace {

// "Version made by" and "needed": Unix (3) as the host; ZIP format 2.0, or
// 4.5 for an entry with ZIP64 fields.
constexpr std::uint16_t k_version = 20;
constexpr std::uint16_t k_version64 = 45;
constexpr std::uint16_t k_host_unix = 3u << 8;
// General-purpose flags: bit 1 with deflate marks "maximum compression", bit
// 11 a UTF-8 name.
constexpr std::uint16_t k_max_flag = 1u << 1;
constexpr std::uint16_t k_utf8_flag = 1u << 11;
constexpr std::uint16_t k_stored = 0, k_deflated = 8;
constexpr std::uint64_t k_limit32 = 0xffffffffu;
constexpr std::uint64_t k_limit16 = 0xffffu;

void Put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, std::uint64_t v) {
    Put16(out, v & 0xffff);
    Put16(out, (v >> 16) & 0xffff);
}
void Put64(std::string& out, std::uint64_t v) {
    Put32(out, v & k_limit32);
    Put32(out, v >> 32);
}

// One unit of work: a whole file, or one piece of a large one.
struct Task {
    size_t entry = 0;
    std::uint64_t offset = 0;  // of the piece in the file
    std::uint64_t length = 0;  // most bytes to read: the piece, or the cap of a whole file
    bool piece = false;
    bool last = true;  // the last piece of its file
};

// What one task found on disk and made of it.
struct Result {
    bool missing = false;
    bool deflated = false;   // whole files: else stored; pieces are always deflate
    std::uint32_t mode = 0;  // st_mode
    std::int64_t mtime = 0;
    std::uint64_t size = 0;  // bytes read
    std::uint32_t crc = 0;
    std::vector<unsigned char> data;  // the bytes as written into the archive
};

// Opens a file for reading without ever blocking on a FIFO or device that
// took a regular file's place.  Returns no descriptor, with `missing` set,
// when there is nothing to archive there.
Fd OpenEntry(const std::string& path, struct stat& st, bool& missing) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
            missing = true;
            return {};
        }
        posix_error("open", path, errno);
    }
    if (::fstat(fd.get(), &st) != 0) posix_error("read", path, errno);
    if (!S_ISREG(st.st_mode)) {
        missing = true;
        return {};
    }
    return fd;
}

// Reads up to `length` bytes at `offset` (fewer at the end of the file), so
// that a file that keeps growing cannot make the read endless.
void ReadAt(int fd, const std::string& path, std::uint64_t offset, std::uint64_t length,
            std::vector<unsigned char>& out) {
    out.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            posix_error("read", path, errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
}

// Makes a complete raw deflate stream one that another can follow: the final
// block is marked as not final, and an empty stored block after it ends the
// stream on a byte boundary (as a sync flush does).  The block boundaries are
// found by inflating the stream.
void Unfinish(std::vector<unsigned char>& s) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) plain_error("couldn't set up decompression");
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    std::vector<unsigned char> sink(1 << 16);
    z.next_in = s.data();
    z.avail_in = static_cast<uInt>(s.size());
    std::uint64_t header = 0, end = 0;  // bit positions: the final block's header, the stream's end
    bool ended = false;
    while (true) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        int rc = inflate(&z, Z_BLOCK);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) plain_error("couldn't join compressed pieces");
        // At a block boundary: the bits not yet used of the last byte taken.
        if (z.data_type & 128) {
            std::uint64_t at = static_cast<std::uint64_t>(z.next_in - s.data()) * 8 - (z.data_type & 7);
            if (z.data_type & 64) {
                end = at;
                ended = true;
            } else {
                header = at;
            }
        }
    }
    if (!ended) plain_error("couldn't join compressed pieces");
    s[header / 8] = static_cast<unsigned char>(s[header / 8] & ~(1u << (header % 8)));
    // Three zero bits (a stored block, not final), the padding to the byte,
    // then the empty block's lengths.
    s.resize(static_cast<size_t>((end + 3 + 7) / 8), 0);
    if (end % 8) s[end / 8] = static_cast<unsigned char>(s[end / 8] & ((1u << (end % 8)) - 1));
    const unsigned char empty[] = {0x00, 0x00, 0xff, 0xff};
    s.insert(s.end(), empty, empty + sizeof empty);
}

std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> Compressor() {
    return {libdeflate_alloc_compressor(k_level), libdeflate_free_compressor};
}

// A whole file: deflated when that is smaller, stored otherwise.
void PrepareWhole(const Task& task, const Entry& entry, Result& result, libdeflate_compressor* compressor,
                  std::vector<unsigned char>& scratch) {
    struct stat st {};
    Fd fd = OpenEntry(entry.file, st, result.missing);
    if (!fd) return;
    result.mode = st.st_mode;
    result.mtime = st.st_mtime;
    ReadAt(fd.get(), entry.file, 0, std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), task.length),
           result.data);
    result.size = result.data.size();
    result.crc = libdeflate_crc32(0, result.data.data(), result.data.size());
    if (result.data.empty()) return;
    // Deflated only into less room than the file takes: smaller, or stored.
    scratch.resize(result.data.size() - 1);
    size_t n = scratch.empty() ? 0
                               : libdeflate_deflate_compress(compressor, result.data.data(), result.data.size(),
                                                             scratch.data(), scratch.size());
    if (n > 0) {
        result.data.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
        result.deflated = true;
    }
}

// One piece of a large file, as a deflate stream that the next piece can
// follow.  The first piece decides whether the file is there at all; a later
// one that finds it gone or shorter holds what is left (maybe nothing).
void PreparePiece(const Task& task, const Entry& entry, Result& result, libdeflate_compressor* compressor,
                  std::vector<unsigned char>& scratch) {
    struct stat st {};
    std::vector<unsigned char> input;
    if (Fd fd = OpenEntry(entry.file, st, result.missing)) {
        result.mode = st.st_mode;
        result.mtime = st.st_mtime;
        ReadAt(fd.get(), entry.file, task.offset, task.length, input);
    } else if (task.offset > 0) {
        result.missing = false;
    }
    if (result.missing) return;
    result.size = input.size();
    result.crc = libdeflate_crc32(0, input.data(), input.size());
    scratch.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
    size_t n = libdeflate_deflate_compress(compressor, input.data(), input.size(), scratch.data(), scratch.size());
    if (n == 0) plain_error("couldn't compress \"" + entry.file + "\"");
    scratch.resize(n);
    if (!task.last) Unfinish(scratch);
    // What waits for the writer takes no more room than it needs.
    result.data.assign(scratch.begin(), scratch.end());
    result.deflated = true;
}

// The archive being written: a temporary file beside the final name, removed
// unless it was renamed into place.
class Output {
public:
    Output(const std::string& archive, const Options& options) : archive_(archive), new_mode_(options.mode) {
        // An archive that could not be written in place is not replaced either.
        struct stat old {};
        if (::lstat(archive.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::access(archive.c_str(), W_OK) != 0)
            posix_error("open", archive, errno);
        if (int err = out_.open(archive)) posix_error("open", archive, err);
        // Buffered writes through a descriptor of its own, closed with the stream.
        int fd = ::fcntl(out_.fd(), F_DUPFD_CLOEXEC, 0);
        file_ = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
        if (!file_) {
            int err = errno;
            if (fd >= 0) ::close(fd);
            posix_error("open", archive, err);
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        Write(options.prefix.data(), options.prefix.size());
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (file_) std::fclose(file_);
    }

    // A whole entry, its bytes known.
    void add(const std::string& name, std::uint32_t mode, std::uint32_t dos_time, bool deflated, std::uint64_t size,
             std::uint32_t crc, const unsigned char* data, std::uint64_t compressed) {
        Header h{
            name, mode, dos_time, deflated, size, compressed, crc, pos_, size >= k_limit32 || compressed >= k_limit32};
        WriteLocal(h);
        Write(data, compressed);
        Central(h);
    }

    // An entry whose bytes follow in parts: begun here as deflated, its
    // sizes and checksum filled in by `close`.  `size` is the most it can hold.
    void begin(const std::string& name, std::uint32_t mode, std::uint32_t dos_time, std::uint64_t size) {
        open_ = Header{name, mode, dos_time, true, 0, 0, 0, pos_, size >= k_limit32};
        WriteLocal(open_);
        data_start_ = pos_;
    }
    void part(const unsigned char* data, size_t size) { Write(data, size); }
    // The bytes of the open entry's parts so far.
    std::uint64_t written() const { return pos_ - data_start_; }
    // Replaces the parts of the open entry by `size` bytes of `file` stored
    // as they are (when deflating did not pay); false, leaving the entry as
    // it was, when the file cannot be read again.
    bool restore(const std::string& file, std::uint64_t size) {
        struct stat st {};
        bool missing = false;
        Fd fd = OpenEntry(file, st, missing);
        if (!fd) return false;
        longest_ = std::max(longest_, pos_);
        Seek(data_start_);
        std::vector<unsigned char> buf;
        std::uint64_t done = 0;
        std::uint32_t crc = 0;
        while (done < size) {
            ReadAt(fd.get(), file, done, std::min<std::uint64_t>(size - done, 1u << 20), buf);
            if (buf.empty()) break;
            crc = libdeflate_crc32(crc, buf.data(), buf.size());
            Write(buf.data(), buf.size());
            done += buf.size();
        }
        // What is left of the longer deflated parts after the stored bytes
        // is overwritten, or cut off when the archive is complete.
        open_.deflated = false;
        open_.size = done;
        open_.crc = crc;
        return true;
    }
    // Ends the open entry: its parts held `size` bytes with checksum `crc`
    // (unless `restore` stored them).
    void close(std::uint64_t size, std::uint32_t crc) {
        if (open_.deflated) {
            open_.size = size;
            open_.crc = crc;
        }
        open_.compressed = pos_ - data_start_;
        std::uint64_t end = pos_;
        Seek(open_.offset);
        std::string local = Local(open_);
        Write(local.data(), local.size());
        Seek(end);
        Central(open_);
    }

    // Completes the archive and renames it into place.
    void finish() {
        std::uint64_t cd_offset = pos_;
        Write(central_.data(), central_.size());
        std::uint64_t cd_size = pos_ - cd_offset;
        std::string end;
        if (count_ >= k_limit16 || cd_offset >= k_limit32 || cd_size >= k_limit32) {
            std::uint64_t record = pos_;
            Put32(end, 0x06064b50);
            Put64(end, 44);  // the size of the rest of the record
            Put16(end, k_host_unix | k_version64);
            Put16(end, k_version64);
            Put32(end, 0);  // this disk
            Put32(end, 0);  // the disk where the central directory starts
            Put64(end, count_);
            Put64(end, count_);
            Put64(end, cd_size);
            Put64(end, cd_offset);
            Put32(end, 0x07064b50);
            Put32(end, 0);
            Put64(end, record);
            Put32(end, 1);  // disks in all
        }
        Put32(end, 0x06054b50);
        Put16(end, 0);
        Put16(end, 0);
        Put16(end, std::min(count_, k_limit16));
        Put16(end, std::min(count_, k_limit16));
        Put32(end, std::min(cd_size, k_limit32));
        Put32(end, std::min(cd_offset, k_limit32));
        Put16(end, 0);  // no comment
        Write(end.data(), end.size());

        struct stat old {};
        bool replacing = ::lstat(archive_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
        bool bad = std::fflush(file_) != 0 || std::ferror(file_);
        int err = errno;
        if (!bad && longest_ > pos_ && ::ftruncate(::fileno(file_), static_cast<off_t>(pos_)) != 0) {
            bad = true;
            err = errno;
        }
        bad = std::fclose(file_) != 0 || bad;
        if (bad && err == 0) err = errno;
        file_ = nullptr;
        if (bad) posix_error("write", archive_, err ? err : EIO);
        // Not synced: an archive is made again from its files, and syncing a
        // large one would cost more than writing it.
        if (int commit_err = out_.commit(replacing ? &old : nullptr, new_mode_ ? *new_mode_ : 0666, false))
            posix_error("write", archive_, commit_err);
    }

    std::uint64_t count() const { return count_; }

private:
    struct Header {
        std::string name;
        std::uint32_t mode = 0, dos_time = 0;
        bool deflated = false;
        std::uint64_t size = 0, compressed = 0;
        std::uint32_t crc = 0;
        std::uint64_t offset = 0;  // of the local header
        bool zip64 = false;        // the local header carries ZIP64 sizes
    };

    static std::uint16_t Flags(const Header& h) {
        std::uint16_t flags = h.deflated ? k_max_flag : 0;
        bool ascii =
            std::all_of(h.name.begin(), h.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Other names are kept as their bytes, unflagged, as Info-ZIP's zip
        // keeps a name that is no UTF-8.
        if (!ascii && valid_utf8(h.name)) flags |= k_utf8_flag;
        return flags;
    }

    // The local header's fixed part (30 bytes), then the name and extra field.
    std::string Local(const Header& h) const {
        std::string out;
        Put32(out, 0x04034b50);
        Put16(out, h.zip64 ? k_version64 : k_version);
        Put16(out, Flags(h));
        Put16(out, h.deflated ? k_deflated : k_stored);
        Put32(out, h.dos_time);
        Put32(out, h.crc);
        Put32(out, h.zip64 ? k_limit32 : h.compressed);
        Put32(out, h.zip64 ? k_limit32 : h.size);
        Put16(out, h.name.size());
        Put16(out, h.zip64 ? 20 : 0);
        out += h.name;
        if (h.zip64) {
            Put16(out, 0x0001);
            Put16(out, 16);
            Put64(out, h.size);
            Put64(out, h.compressed);
        }
        return out;
    }

    void WriteLocal(const Header& h) {
        if (h.name.size() > k_limit16) plain_error("name too long for a ZIP archive: \"" + h.name + "\"");
        std::string local = Local(h);
        Write(local.data(), local.size());
    }

    void Central(const Header& h) {
        bool big_size = h.zip64 || h.size >= k_limit32, big_compressed = h.zip64 || h.compressed >= k_limit32;
        bool big_offset = h.offset >= k_limit32;
        std::string extra;
        if (big_size) Put64(extra, h.size);
        if (big_compressed) Put64(extra, h.compressed);
        if (big_offset) Put64(extra, h.offset);
        bool zip64 = !extra.empty();
        std::string& out = central_;
        Put32(out, 0x02014b50);
        Put16(out, k_host_unix | (zip64 ? k_version64 : k_version));
        Put16(out, zip64 ? k_version64 : k_version);
        Put16(out, Flags(h));
        Put16(out, h.deflated ? k_deflated : k_stored);
        Put32(out, h.dos_time);
        Put32(out, h.crc);
        Put32(out, big_compressed ? k_limit32 : h.compressed);
        Put32(out, big_size ? k_limit32 : h.size);
        Put16(out, h.name.size());
        Put16(out, zip64 ? extra.size() + 4 : 0);
        Put16(out, 0);  // no comment
        Put16(out, 0);  // the disk where the entry starts
        Put16(out, 0);  // internal attributes
        Put32(out, static_cast<std::uint64_t>(h.mode) << 16);
        Put32(out, big_offset ? k_limit32 : h.offset);
        out += h.name;
        if (zip64) {
            Put16(out, 0x0001);
            Put16(out, extra.size());
            out += extra;
        }
        ++count_;
    }

    void Write(const void* data, std::uint64_t size) {
        if (size > 0 && std::fwrite(data, 1, static_cast<size_t>(size), file_) != size) Fail();
        pos_ += size;
    }

    void Seek(std::uint64_t pos) {
        if (::fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) Fail();
        pos_ = pos;
    }

    [[noreturn]] void Fail() {
        int err = file_ && std::ferror(file_) ? errno : 0;
        posix_error("write", archive_, err ? err : EIO);
    }

    std::string archive_;
    std::optional<unsigned> new_mode_;
    AtomicFile out_;
    FILE* file_ = nullptr;
    std::uint64_t pos_ = 0, longest_ = 0;
    std::uint64_t count_ = 0;
    std::string central_;
    Header open_;
    std::uint64_t data_start_ = 0;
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

// The work is planned entry by entry as the workers need it (a file larger
// than a piece becomes one task per piece), done by a pool of workers at most
// a window of tasks ahead of the writer, and written strictly in order by the
// calling thread.
class Pipeline {
public:
    Pipeline(const std::vector<Entry>& entries, const Options& options)
        : entries_(entries), options_(options), piece_(std::max<std::uint64_t>(options.piece_size, 1)) {
        unsigned jobs = options.jobs ? options.jobs : Cores();
        window_ = std::max<std::uint64_t>(4 * jobs, 8);
        plan_.reserve(entries.size());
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

    // The number of tasks of entry `e` and the most bytes they read, once it
    // is planned.
    std::pair<std::uint64_t, std::uint64_t> plan_of(size_t e) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return plan_.size() > e; });
        return plan_[e];
    }

    // Waits for the next task in order and hands over its result.  Raises the
    // error that doing it met.
    Result take() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return !slots_.empty() && slots_.front().ready; });
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        ++written_;
        if (slot.error) std::rethrow_exception(slot.error);
        bool over_budget = in_flight_ >= options_.memory_budget;
        in_flight_ -= std::min(in_flight_, slot.result.data.size());
        lock.unlock();
        // One more place in the window: one worker can start.  Bytes freed
        // under a full budget may let several go.
        if (over_budget)
            more_.notify_all();
        else
            more_.notify_one();
        return std::move(slot.result);
    }

private:
    struct Slot {
        Task task;
        bool ready = false;
        Result result;
        std::exception_ptr error;
    };

    // Whether the next task may start: inside the window, and within the
    // budget unless the writer waits for it.
    bool MayStart() const {
        return next_ < written_ + window_ && (in_flight_ < options_.memory_budget || next_ == written_);
    }
    std::uint64_t Generated() const { return written_ + slots_.size(); }

    // Adds the next task of the entry being cut into pieces.
    void NextPiece() {
        std::uint64_t at = piece_ * cut_next_;
        bool last = ++cut_next_ == cut_pieces_;
        slots_.push_back(Slot{Task{cut_entry_, at, std::min(piece_, cut_size_ - at), true, last}});
    }

    // Plans entry `e` by its size now; called with the lock held and released
    // while the file is looked at.
    void Plan(std::unique_lock<std::mutex>& lock, size_t e) {
        planning_ = true;
        lock.unlock();
        struct stat st {};
        std::uint64_t size = 0;
        if (::stat(entries_[e].file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            size = static_cast<std::uint64_t>(st.st_size);
        lock.lock();
        planning_ = false;
        if (size <= piece_) {
            plan_.emplace_back(1, piece_);
            slots_.push_back(Slot{Task{e, 0, piece_, false, true}});
        } else {
            cut_entry_ = e;
            cut_size_ = size;
            cut_pieces_ = (size + piece_ - 1) / piece_;
            cut_next_ = 0;
            plan_.emplace_back(cut_pieces_, size);
            NextPiece();
        }
        done_.notify_all();
    }

    void Work() {
        auto compressor = Compressor();
        std::vector<unsigned char> scratch;  // this worker's room to compress into
        while (true) {
            std::uint64_t i;
            Task task;
            bool wake = false;  // another worker may plan what follows
            {
                std::unique_lock<std::mutex> lock(mutex_);
                more_.wait(lock, [&] {
                    if (stop_) return true;
                    if (next_ < Generated() || cut_next_ < cut_pieces_) return MayStart();
                    if (plan_.size() < entries_.size()) return !planning_ && MayStart();
                    return true;  // nothing left to do
                });
                if (stop_) return;
                if (next_ == Generated()) {
                    if (cut_next_ < cut_pieces_)
                        NextPiece();
                    else if (plan_.size() < entries_.size())
                        Plan(lock, plan_.size());
                    else
                        return;
                    wake = true;
                    // The budget may be spent meanwhile: the task waits.
                    if (!MayStart()) {
                        lock.unlock();
                        more_.notify_one();
                        continue;
                    }
                }
                i = next_++;
                task = slots_[static_cast<size_t>(i - written_)].task;
            }
            if (wake) more_.notify_one();
            Result result;
            std::exception_ptr error;
            try {
                if (!compressor) plain_error("couldn't set up compression");
                if (task.piece)
                    PreparePiece(task, entries_[task.entry], result, compressor.get(), scratch);
                else
                    PrepareWhole(task, entries_[task.entry], result, compressor.get(), scratch);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                in_flight_ += result.data.size();
                Slot& slot = slots_[static_cast<size_t>(i - written_)];
                slot.result = std::move(result);
                slot.error = error;
                slot.ready = true;
            }
            done_.notify_all();  // only the writer waits for results
        }
    }

    const std::vector<Entry>& entries_;
    const Options& options_;
    std::uint64_t piece_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plan_;  // per entry: its tasks, the most bytes they read
    std::deque<Slot> slots_;                                     // the tasks from the next one to write on
    // The entry being cut into pieces: its size, its pieces, the next one to add.
    size_t cut_entry_ = 0;
    std::uint64_t cut_size_ = 0, cut_pieces_ = 0, cut_next_ = 0;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable more_, done_;
    std::uint64_t next_ = 0, written_ = 0, window_ = 8;
    size_t in_flight_ = 0;
    bool planning_ = false, stop_ = false;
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
    for (const auto& entry : options.carried)
        out.add(entry.name, entry.mode, entry.dos_time, entry.deflated, entry.size, entry.crc,
                reinterpret_cast<const unsigned char*>(entry.data.data()), entry.data.size());
    {
        Pipeline pipeline(entries, options);
        auto stamp = [&](const Result& r) {
            return options.fixed_time ? dos_time(*options.fixed_time, true) : dos_time(r.mtime, false);
        };
        for (size_t e = 0; e < entries.size(); ++e) {
            auto [tasks, planned] = pipeline.plan_of(e);
            Result first = pipeline.take();
            if (first.missing) {
                for (std::uint64_t k = 1; k < tasks; ++k) pipeline.take();
                continue;
            }
            const std::string& name = entries[e].name;
            if (tasks == 1) {
                out.add(name, first.mode, stamp(first), first.deflated, first.size, first.crc, first.data.data(),
                        first.data.size());
                continue;
            }
            // A large file, in pieces: written as they come, and stored
            // instead when deflating did not make it smaller.
            out.begin(name, first.mode, stamp(first), planned);
            std::uint64_t size = 0;
            std::uint32_t crc = 0;
            for (std::uint64_t k = 0; k < tasks; ++k) {
                Result piece = k == 0 ? std::move(first) : pipeline.take();
                out.part(piece.data.data(), piece.data.size());
                crc = static_cast<std::uint32_t>(crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.size)));
                size += piece.size;
            }
            if (out.written() >= size) out.restore(entries[e].file, size);
            out.close(size, crc);
        }
    }
    std::size_t count = out.count();
    out.finish();
    return count;
}

}  // namespace zip
