#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/error.hpp"
#include "support/text.hpp"

namespace {

[[noreturn]] void PosixError(const std::string& what, const std::string& path, int err) {
    // Tcl's wording, so that messages read as the runtime's own.
    std::vector<std::string> code = posix_code(err);
    throw Error(code, "couldn't " + what + " \"" + path + "\": " + code[2]);
}

std::string ReadRaw(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) PosixError("open", path, errno);
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            if (err == EISDIR) PosixError("read", path, err);
            PosixError("read", path, err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

void WriteAtomically(const std::string& path, const std::string& text);

// Where a chain of symbolic links at `path` ends (the path itself when it is no
// link), so that a write through a link changes its target, as an ordinary
// open would, instead of replacing the link by a file.
std::string FinalTarget(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[4096];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return p;
        std::string target(buf, static_cast<size_t>(n));
        p = target[0] == '/' ? target : file_join(file_dirname(p), target);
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
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) PosixError("open", path, errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            PosixError("write", path, err);
        }
        done += static_cast<size_t>(n);
    }
    if (exists) {
        ::fchmod(fd, mode);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, mode & ~mask);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        PosixError("write", path, err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        PosixError("write", path, err);
    }
}

}  // namespace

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

std::string file_tail(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return p;
    if (p == "/") return "";
    return p.substr(slash + 1);
}

std::string file_dirname(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    while (slash > 0 && p[slash - 1] == '/') --slash;
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string file_join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (part[0] == '/' || out.empty()) {
            out = part;
        } else {
            if (out.back() != '/') out += '/';
            out += part;
        }
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string file_join(const std::string& a, const std::string& b) { return file_join({a, b}); }

std::string file_extension(const std::string& path) {
    std::string tail = file_tail(path);
    size_t dot = tail.rfind('.');
    if (dot == std::string::npos) return "";
    return tail.substr(dot);
}

std::string file_rootname(const std::string& path) {
    std::string ext = file_extension(path);
    return path.substr(0, path.size() - ext.size());
}
