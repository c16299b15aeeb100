#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/error.hpp"
#include "support/text.hpp"

namespace {

// A file that would be written through although it is no regular file.
const ErrorCode k_not_regular{tier::k_file[0], "NOTREGULAR"};

// Writes all of `size` bytes; 0, or the errno of the failed write.
int WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Everything that is left to read from `fd`, the file at `path`.
std::string ReadRest(const Fd& fd, const std::string& path) {
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            posix_error("read", path, errno);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

std::string ReadRaw(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) posix_error("open", path, errno);
    return ReadRest(fd, path);
}

void WriteAtomically(const std::string& path, const std::string& text);

// Where a chain of symbolic links at `path` ends (the path itself when it is no
// link), so that a write through a link changes its target, as an ordinary
// open would, instead of replacing the link by a file.
std::string FinalTarget(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::string next = link_target(p);
        if (next.empty()) return p;
        p = next;
    }
    return p;
}

const WriteConfinement*& CurrentConfinement() {
    static const WriteConfinement* current = nullptr;
    return current;
}

void CheckConfinement(const std::string& path) {
    if (const WriteConfinement* c = CurrentConfinement()) c->check(path);
}

// Where the file system puts `path`: links followed all the way, the part
// that exists resolved by the system, the rest (which writing would create
// as plain directories) taken by text, up to a ".." that leads back to a
// name that exists, which the system resolves again: a link there, in or
// out of the tree, is followed as the write would follow it.
std::string RealLocation(const std::string& path) {
    std::string p = path;
    std::vector<std::string> rest;
    char buf[PATH_MAX];
    while (::realpath(p.c_str(), buf) == nullptr) {
        std::string parent = file_dirname(p);
        if (parent == p) return path;
        rest.push_back(file_tail(p));
        p = parent;
    }
    std::string real = buf;
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        if (*it == "." || it->empty()) continue;
        if (*it == "..") {
            real = file_dirname(real);
        } else {
            real = file_join(real, *it);
            if (::realpath(real.c_str(), buf) != nullptr) real = buf;
        }
    }
    return real;
}

}  // namespace

WriteConfinement::WriteConfinement(const std::string& root, std::string what)
    : root_(RealLocation(root)), what_(std::move(what)), outer_(CurrentConfinement()) {
    CurrentConfinement() = this;
}

WriteConfinement::~WriteConfinement() { CurrentConfinement() = outer_; }

void WriteConfinement::check(const std::string& path) const {
    const std::string target = FinalTarget(path);
    const std::string real = RealLocation(target);
    if (real != root_ && !starts_with(real, root_ == "/" ? root_ : root_ + "/"))
        fatal("Refusing to write \"" + path + "\": it leads outside " + what_ + ", to \"" + real + "\".");
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        fatal("Refusing to write \"" + path + "\": it is not a regular file.");
}

FileLock::FileLock(const std::string& path, bool create, bool own) {
    // Non-blocking, so that a pipe at the path cannot stall the open.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0) | (own ? O_NOFOLLOW : 0);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        struct stat st {};
        // A link at a file of one's own gives way; its target is never created or locked.
        if (own && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) != 0 &&
            errno != ENOENT)
            posix_error("remove", path, errno);
        Fd fd(::open(path.c_str(), flags, 0666));
        if (!fd && own && errno == ELOOP) continue;  // a link came back meanwhile
        if (!fd) posix_error("open", path, errno);
        if (own && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
            throw Error(k_not_regular, "couldn't lock \"" + path + "\": not a regular file");
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) posix_error("lock", path, errno);
        }
        struct stat held {
        }, named{};
        int named_rc = own ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named);
        if (::fstat(fd.get(), &held) == 0 && named_rc == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = std::move(fd);
            return;
        }
        // Renamed over while we waited: lock the file that is there now.
    }
    posix_error("lock", path, EAGAIN);
}

std::string readbytes(const std::string& path) { return ReadRaw(path); }

std::optional<std::string> read_regular(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == ENOENT) return std::nullopt;
    if (!fd) posix_error("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) posix_error("read", path, errno);
    if (!S_ISREG(st.st_mode)) throw Error(k_not_regular, "couldn't read \"" + path + "\": not a regular file");
    return ReadRest(fd, path);
}

std::string readfile(const std::string& path) { return lf_lines(ReadRaw(path)); }

std::string lf_lines(const std::string& raw) {
    if (raw.find('\r') == std::string::npos) return raw;
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

void writefile(const std::string& link_or_path, const std::string& text) {
    CheckConfinement(link_or_path);
    const std::string path = FinalTarget(link_or_path);
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode)) {
        try {
            if (readfile(path) == text) return;
        } catch (const Error&) {
            // Unreadable: fall through and let the write report the problem.
        }
    }
    make_directories(file_dirname(path));
    WriteAtomically(path, text);
}

void replacefile(const std::string& path, const std::string& text) {
    CheckConfinement(path);
    WriteAtomically(FinalTarget(path), text);
}

namespace {

[[noreturn]] void CopyError(const std::string& from, const std::string& to, int err) {
    posix_error(err, "error copying \"" + from + "\" to \"" + to + "\"");
}

// Why `path` may not be replaced by a renamed file: 0 when it is a regular
// file, a link (which gives way itself) or absent, else EISDIR for a
// directory and ENODEV, standing for "not a regular file", for anything else
// (a pipe, a device, a socket).
int RenameRefusal(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
}

std::string Reason(int err) { return err == ENODEV ? "not a regular file" : posix_reason(err); }

// Temporary files are named ".<name>.tavel-<pid>-<random>.tmp": nobody can
// create one in advance, and the process id tells a later run whether the
// writer still lives.
const char* const k_tmp_marker = ".tavel-";
const char* const k_tmp_suffix = ".tmp";
constexpr size_t k_random_chars = 6;

std::string RandomChars() {
    static const char k_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[k_random_chars];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long x =
            static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 20);
        for (auto& b : bytes) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(x >> 56);
        }
    }
    std::string out;
    for (unsigned char b : bytes) out += k_alphabet[b % (sizeof k_alphabet - 1)];
    return out;
}

// The process id in a temporary file's name, or 0 when the name is not one.
pid_t TemporaryOwner(const std::string& entry) {
    if (entry.size() < 2 || entry[0] != '.' || !ends_with(entry, k_tmp_suffix)) return 0;
    std::string rest = entry.substr(0, entry.size() - std::strlen(k_tmp_suffix));
    if (rest.size() < k_random_chars + 1 || rest[rest.size() - k_random_chars - 1] != '-') return 0;
    for (size_t i = rest.size() - k_random_chars; i < rest.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return 0;
    rest.resize(rest.size() - k_random_chars - 1);
    size_t marker = rest.rfind(k_tmp_marker);
    if (marker == std::string::npos) return 0;
    std::string digits = rest.substr(marker + std::strlen(k_tmp_marker));
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<pid_t>(std::stol(digits));
}

// Removes the temporary files that runs which no longer live left in `dir`
// (killed before they could clean up).  Once per directory and process is
// enough: a replace across a thousand files of one directory reads it once.
void RemoveStaleTemporaries(const std::string& dir) {
    static std::set<std::string> swept;
    if (!swept.insert(dir).second) return;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> stale;
    while (struct dirent* e = ::readdir(d)) {
        pid_t pid = TemporaryOwner(e->d_name);
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(e->d_name);
    }
    ::closedir(d);
    for (const auto& name : stale) {
        std::string path = file_join(dir, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
}

// Puts new content at `path` through a temporary file in the same directory
// that `fill` writes and that is then renamed over `path`, so that a failure
// leaves the old file whole.  `like` gives the permission bits, owner and
// group to keep (owner and group as far as this user may set them); without
// it the file gets the usual bits of a new file.
struct Outcome {
    int err = 0;           // 0, or the errno of the failure
    bool opening = false;  // the temporary file could not be created
};
template <typename Fill>
Outcome ReplaceByRename(const std::string& path, const struct stat* like, Fill fill) {
    if (int err = RenameRefusal(path)) return {err};
    AtomicFile out;
    if (int err = out.open(path)) return {err, true};
    if (int err = fill(out)) return {err};
    return {out.commit(like)};
}

// Rewrites a file that has other names too in place, so that they all keep
// seeing one file.
int WriteInPlace(const std::string& path, const std::string& text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno;
    if (int err = WriteAll(fd.get(), text.data(), text.size())) return err;
    if (::fsync(fd.get()) != 0) return errno;
    return fd.close();
}

void WriteAtomically(const std::string& path, const std::string& text) {
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode)) {
        // What the user could not change in place, tavel does not change behind
        // their back by renaming over it.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) posix_error("open", path, errno);
        if (st.st_nlink > 1) {
            if (int err = WriteInPlace(path, text)) posix_error("write", path, err);
            return;
        }
    }
    auto [err, opening] = ReplaceByRename(path, exists ? &st : nullptr,
                                          [&](AtomicFile& out) { return out.write(text.data(), text.size()); });
    if (err == ENODEV) throw Error(k_not_regular, "couldn't write \"" + path + "\": " + Reason(err));
    if (err) posix_error(opening ? "open" : "write", path, err);
}

}  // namespace

int AtomicFile::open(const std::string& path) {
    discard();
    const std::string dir = file_dirname(path);
    RemoveStaleTemporaries(dir);
    // Room for the marker within the longest file name.
    const std::string stem = "." + file_tail(path).substr(0, 200) + k_tmp_marker + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmp = file_join(dir, stem + RandomChars() + k_tmp_suffix);
        // Held before it exists, so that no signal finds the file made and
        // not yet held.  (A name taken already is a dead run's: it holds our
        // process id.)
        held_.hold(tmp);
        Fd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            path_ = path;
            tmp_ = std::move(tmp);
            fd_ = std::move(fd);
            return 0;
        }
        int err = errno;
        held_.release();
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

int AtomicFile::write(const void* data, size_t size) {
    return WriteAll(fd_.get(), static_cast<const char*>(data), size);
}

int AtomicFile::commit(const struct stat* like, unsigned mode, bool sync) {
    if (!fd_) return EBADF;
    int err = 0;
    mode_t bits;
    if (like) {
        if (like->st_uid != ::geteuid() || like->st_gid != ::getegid())
            (void)::fchown(fd_.get(), like->st_uid, like->st_gid);
        bits = like->st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        bits = static_cast<mode_t>(mode) & ~mask;
    }
    ::fchmod(fd_.get(), bits);  // after fchown, which may clear set-id bits
    if (sync && ::fsync(fd_.get()) != 0) err = errno;
    if (int close_err = fd_.close(); err == 0) err = close_err;
    if (err == 0 && ::rename(tmp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        return err;
    }
    held_.release();
    tmp_.clear();
    return 0;
}

void AtomicFile::discard() {
    fd_.reset();
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
    held_.release();
}

int move_path(const std::string& from, const std::string& to, bool exchange) {
    int rc = exchange ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE)
                      : ::rename(from.c_str(), to.c_str());
    return rc == 0 ? 0 : errno;
}

void writefresh(const std::string& path, const std::string& text) {
    CheckConfinement(path);
    make_directories(file_dirname(path));
    auto [err, opening] =
        ReplaceByRename(path, nullptr, [&](AtomicFile& out) { return out.write(text.data(), text.size()); });
    if (err == ENODEV) throw Error(k_not_regular, "couldn't write \"" + path + "\": " + Reason(err));
    if (err) posix_error(opening ? "open" : "write", path, err);
}

namespace {

// Copies `from` to `to` through an AtomicFile with `from`'s permission bits,
// and with `keep_owner` its owner and group.  With `refuse`, something at `to`
// that is neither a regular file nor a link is refused (ENODEV, EISDIR).
// 0, or the errno of what failed.
int CopyThrough(const std::string& from, const std::string& to, bool keep_owner, bool refuse) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (refuse)
        if (int err = RenameRefusal(to)) return err;
    AtomicFile out;
    if (int err = out.open(to)) return err;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (int err = out.write(buf, static_cast<size_t>(n))) return err;
    }
    if (!keep_owner) {
        st.st_uid = ::geteuid();
        st.st_gid = ::getegid();
    }
    return out.commit(&st);
}

}  // namespace

void copy_file(const std::string& from, const std::string& to) {
    // The copy is a new file: a link, or an older copy whatever its bits,
    // gives way to it and is never written through.
    int err = CopyThrough(from, to, true, true);
    if (err == ENODEV) throw Error(k_not_regular, "error copying \"" + from + "\" to \"" + to + "\": " + Reason(err));
    if (err) CopyError(from, to, err);
}

void copy_program(const std::string& from, const std::string& to) {
    if (int err = CopyThrough(from, to, false, false)) CopyError(from, to, err);
}

void genfile(const std::string& template_path, const std::string& out_path,
             const std::vector<std::pair<std::string, std::string>>& mapping) {
    writefile(out_path, string_map(readfile(template_path), mapping));
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_directories(const std::string& path) {
    if (path.empty() || is_directory(path)) return;
    std::string parent = file_dirname(path);
    if (parent != path) make_directories(parent);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) posix_error("create directory", path, errno);
}

std::string link_target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    std::string target(buf, static_cast<size_t>(n));
    return target[0] == '/' ? target : file_join(file_dirname(path), target);
}

TempDir::TempDir(const std::string& prefix, const std::string& parent) {
    const char* env = std::getenv("TMPDIR");
    std::string dir = !parent.empty() ? parent : env && *env ? env : "/tmp";
    std::string tmpl = file_join(dir, prefix + "-XXXXXX");
    if (::mkdtemp(tmpl.data()) == nullptr) posix_error("create directory", tmpl, errno);
    path_ = tmpl;
    held_.emplace(path_);
}

TempDir::~TempDir() {
    try {
        remove_tree(path_);
    } catch (const Error&) {
        // Nothing to be done about a temporary directory that will not go.
    }
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) posix_error("delete", path, ec.value());
}
