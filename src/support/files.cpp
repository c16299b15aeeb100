#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "support/error.hpp"
#include "support/text.hpp"

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Fd::close() {
    if (fd_ < 0) return 0;
    int rc = ::close(release());
    return rc == 0 ? 0 : errno;
}

namespace {

[[noreturn]] void PosixError(const std::string& what, const std::string& path, int err) {
    // Tcl's wording, so that messages read as the runtime's own.
    std::vector<std::string> code = posix_code(err);
    throw Error(code, "couldn't " + what + " \"" + path + "\": " + code[2]);
}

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

std::string ReadRaw(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) PosixError("open", path, errno);
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            PosixError("read", path, errno);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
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

}  // namespace

std::string readfile(const std::string& path) {
    std::string raw = ReadRaw(path);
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

void replacefile(const std::string& path, const std::string& text) { WriteAtomically(FinalTarget(path), text); }

namespace {

[[noreturn]] void CopyError(const std::string& from, const std::string& to, int err) {
    std::string reason = to_lower(std::strerror(err));
    throw Error({"POSIX", "COPY", reason}, "error copying \"" + from + "\" to \"" + to + "\": " + reason);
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

std::string Reason(int err) { return err == ENODEV ? "not a regular file" : posix_code(err)[2]; }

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
    std::string tmp = file_join(file_dirname(path), "." + file_tail(path) + ".tmp" + std::to_string(::getpid()));
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return {errno, true};
    int err = fill(fd.get());
    if (err == 0) {
        mode_t mode;
        if (like) {
            if (like->st_uid != ::geteuid() || like->st_gid != ::getegid())
                (void)::fchown(fd.get(), like->st_uid, like->st_gid);
            mode = like->st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd.get(), mode);  // after fchown, which may clear set-id bits
        if (::fsync(fd.get()) != 0) err = errno;
    }
    if (int close_err = fd.close(); err == 0) err = close_err;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    return {err};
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
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) PosixError("open", path, errno);
        if (st.st_nlink > 1) {
            if (int err = WriteInPlace(path, text)) PosixError("write", path, err);
            return;
        }
    }
    auto [err, opening] = ReplaceByRename(path, exists ? &st : nullptr,
                                          [&](int fd) { return WriteAll(fd, text.data(), text.size()); });
    if (err == ENODEV) throw Error({"FILE", "NOTREGULAR"}, "couldn't write \"" + path + "\": " + Reason(err));
    if (err) PosixError(opening ? "open" : "write", path, err);
}

}  // namespace

void copy_file(const std::string& from, const std::string& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) CopyError(from, to, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) CopyError(from, to, errno);
    // The copy is a new file: a link, or an older copy whatever its bits,
    // gives way to it and is never written through.
    int err = ReplaceByRename(to, &st, [&](int out) {
        char buf[65536];
        while (true) {
            ssize_t n = ::read(in.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            if (int werr = WriteAll(out, buf, static_cast<size_t>(n))) return werr;
        }
    }).err;
    if (err == ENODEV) throw Error({"FILE", "NOTREGULAR"}, "error copying \"" + from + "\" to \"" + to + "\": " + Reason(err));
    if (err) CopyError(from, to, err);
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
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        PosixError("create directory", path, errno);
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
