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

void WriteAtomically(const std::string& path, const std::string& text) {
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    std::string dir = file_dirname(path);
    std::string tmp = file_join(dir, "." + file_tail(path) + ".tmp" + std::to_string(::getpid()));
    mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) PosixError("open", path, errno);
    // Whatever fails below, the temporary file does not stay behind.
    auto fail = [&](int err) {
        fd.reset();
        ::unlink(tmp.c_str());
        PosixError("write", path, err);
    };
    if (int err = WriteAll(fd.get(), text.data(), text.size())) fail(err);
    if (exists) {
        ::fchmod(fd.get(), mode);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.get(), mode & ~mask);
    }
    if (int err = fd.close()) fail(err);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
}

[[noreturn]] void CopyError(const std::string& from, const std::string& to, int err) {
    std::string reason = to_lower(std::strerror(err));
    throw Error({"POSIX", "COPY", reason}, "error copying \"" + from + "\" to \"" + to + "\": " + reason);
}

}  // namespace

void copy_file(const std::string& from, const std::string& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) CopyError(from, to, errno);
    struct stat st {};
    ::fstat(in.get(), &st);
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
    if (!out) CopyError(from, to, errno);
    ::fchmod(out.get(), st.st_mode & 07777);  // an older copy takes the file's bits too
    char buf[65536];
    while (true) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CopyError(from, to, errno);
        if (n == 0) break;
        if (int err = WriteAll(out.get(), buf, static_cast<size_t>(n))) CopyError(from, to, err);
    }
    if (int err = out.close()) CopyError(from, to, err);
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
