#include "support/stampcache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "support/files.hpp"

namespace stampcache {

namespace {

// The first line of every cache file; a file that starts otherwise is not ours
// (or of another layout) and reads as empty.
constexpr const char* k_header = "stampcache 1\n";
// Larger files are not what this module writes.
constexpr off_t k_max_size = 64 * 1024;
// Enough for every program a user switches between; the oldest go first.
constexpr size_t k_max_entries = 32;

struct Entry {
    std::string key;
    std::string stamp;
    std::string value;
};

// Stamps are written a number at a time into a buffer, then into the string
// at once: a run stamps every file that it checks.
class StampText {
public:
    template <typename Number>
    StampText& number(Number value) {
        at_ = std::to_chars(at_, buf_ + sizeof buf_, value).ptr;
        return *this;
    }
    StampText& time(const struct timespec& t) { return number(t.tv_sec).put('.').number(t.tv_nsec); }
    StampText& put(char c) {
        *at_++ = c;
        return *this;
    }
    void append_to(std::string& out) const { out.append(buf_, static_cast<size_t>(at_ - buf_)); }

private:
    char buf_[160];  // seven numbers of at most 20 characters and their separators
    char* at_ = buf_;
};

template <typename Number>
void AppendNumber(std::string& out, Number value) {
    StampText().number(value).append_to(out);
}

// Entries are one line each, their fields separated by tabs, so tabs, line
// ends and backslashes inside a field are written as escapes.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// The bytes that end a plain run inside a line: a tab, a backslash, a carriage return.
constexpr auto k_special = [] {
    std::array<bool, 256> special{};
    special['\t'] = special['\\'] = special['\r'] = true;
    return special;
}();

// Splits one line into its unescaped fields; false when it is malformed.
// Plain runs are copied whole: a cache is read by every run.
bool Fields(const std::string& line, std::vector<std::string>& fields) {
    fields.assign(1, {});
    size_t i = 0;
    while (i < line.size()) {
        // By a table: find_first_of looks each byte up in the set with a call.
        size_t special = i;
        while (special < line.size() && !k_special[static_cast<unsigned char>(line[special])]) ++special;
        fields.back().append(line, i, special - i);
        if (special == line.size()) break;
        i = special;
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\') {
            if (++i == line.size()) return false;
            switch (line[i]) {
                case '\\': fields.back() += '\\'; break;
                case 't': fields.back() += '\t'; break;
                case 'n': fields.back() += '\n'; break;
                case 'r': fields.back() += '\r'; break;
                default: return false;
            }
        } else {
            return false;  // a carriage return
        }
        ++i;
    }
    return true;
}

std::string StampOf(const struct stat& st);
bool Settled(const struct stat& st, const struct timespec& now);

// The entries of one cache file as last read, with the file's stamp then.
struct LastRead {
    std::mutex mutex;
    std::string path;
    std::string stamp;
    std::vector<Entry> entries;
};

LastRead& Last() {
    static LastRead& last = *new LastRead;
    return last;
}

// The entries of the cache file, in the order stored; none when the file is
// missing, unreadable or malformed anywhere.  The file is opened without
// blocking, so that a pipe or device standing in its place cannot hang a
// run.  A run asks one cache more than once, so the entries are kept from
// one read to the next while the file keeps its stamp, when its last change
// was settled as it was read (any later change then gets a later stamp).
std::vector<Entry> Load(const std::string& path) {
    const struct timespec read_at = now();
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > k_max_size) return {};
    std::string stamp = StampOf(st);
    LastRead& last = Last();
    {
        std::lock_guard<std::mutex> lock(last.mutex);
        if (last.path == path && last.stamp == stamp) return last.entries;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) return {};
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(k_max_size)) return {};
    }
    std::string header = k_header;
    if (text.compare(0, header.size(), header) != 0) return {};
    std::vector<Entry> entries;
    std::vector<std::string> fields;
    size_t pos = header.size();
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) return {};  // cut short
        if (!Fields(text.substr(pos, end - pos), fields) || fields.size() != 3 || fields[0].empty() ||
            fields[1].empty())
            return {};
        entries.push_back({fields[0], fields[1], fields[2]});
        pos = end + 1;
    }
    if (Settled(st, read_at)) {
        std::lock_guard<std::mutex> lock(last.mutex);
        last.path = path;
        last.stamp = stamp;
        last.entries = entries;
    }
    return entries;
}

// True when the file's last change lies before `now`.  A change time
// without nanoseconds suggests a file system that counts whole seconds: then
// a change within the same second looks the same.
bool Settled(const struct stat& st, const struct timespec& now) {
    struct timespec changed = st.st_ctim;
    if (changed.tv_nsec == 0) changed.tv_sec += 1;
    return changed.tv_sec < now.tv_sec || (changed.tv_sec == now.tv_sec && changed.tv_nsec < now.tv_nsec);
}

// device:inode:size:modified:changed, the times as seconds.nanoseconds.
void AppendStamp(std::string& out, const struct stat& st) {
    StampText()
        .number(st.st_dev)
        .put(':')
        .number(st.st_ino)
        .put(':')
        .number(st.st_size)
        .put(':')
        .time(st.st_mtim)
        .put(':')
        .time(st.st_ctim)
        .append_to(out);
}

std::string StampOf(const struct stat& st) {
    std::string out;
    AppendStamp(out, st);
    return out;
}

}  // namespace

std::optional<std::string> stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return StampOf(st);
}

struct timespec now() {
    // Read before the files are: a later change gets a change time at least
    // this late.
    struct timespec t {};
#ifdef CLOCK_REALTIME_COARSE
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
#else
    ::clock_gettime(CLOCK_REALTIME, &t);
#endif
    return t;
}

std::optional<std::string> settled_stamp(const std::string& path) { return settled_stamp(path, now()); }

std::optional<std::string> settled_stamp(const std::string& path, const struct timespec& now) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !Settled(st, now)) return std::nullopt;
    return StampOf(st);
}

std::optional<std::string> entry_stamp(const std::string& path, const struct timespec& now) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "-";
        return std::nullopt;
    }
    if (!Settled(st, now)) return std::nullopt;
    std::string stamp;
    AppendNumber(stamp, st.st_mode);
    stamp += ':';
    AppendStamp(stamp, st);
    if (!S_ISLNK(st.st_mode)) return stamp;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return stamp + ">-";
    if (!Settled(target, now)) return std::nullopt;
    stamp += '>';
    AppendNumber(stamp, target.st_mode);
    stamp += ':';
    AppendStamp(stamp, target);
    return stamp;
}

std::optional<std::string> self_stamp() {
    static const std::optional<std::string> self = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::nullopt : stamp(exe.string());
    }();
    return self;
}

std::optional<std::string> recall(const std::string& cache_path, const std::string& key, const std::string& stamp) {
    for (const auto& entry : Load(cache_path))
        if (entry.key == key) return entry.stamp == stamp ? std::optional<std::string>(entry.value) : std::nullopt;
    return std::nullopt;
}

void remember(const std::string& cache_path, const std::string& key, const std::string& stamp,
              const std::string& value) {
    if (key.empty() || stamp.empty()) return;
    // A regular file, a link or nothing yet is replaced by a new file; a link
    // (or a second name of another file) is never written through, since what
    // it leads to is not the cache.  Whatever else stands there is left alone.
    struct stat st {};
    if (::lstat(cache_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
    // Read again just before writing, so that entries another run stored
    // meanwhile are kept.
    std::vector<Entry> entries = Load(cache_path);
    std::erase_if(entries, [&](const Entry& e) { return e.key == key; });
    entries.push_back({key, stamp, value});
    if (entries.size() > k_max_entries) entries.erase(entries.begin(), entries.end() - k_max_entries);
    std::string text = k_header;
    for (const auto& e : entries) text += Escape(e.key) + "\t" + Escape(e.stamp) + "\t" + Escape(e.value) + "\n";
    try {
        writefresh(cache_path, text);
    } catch (const std::exception&) {
        // An unwritable cache is no error: the next run asks again.
    }
}

}  // namespace stampcache
