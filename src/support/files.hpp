// Whole-file reading and change-only, atomic writing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/paths.hpp"

// An owned file descriptor: closed when it goes, so that no error path has to
// remember to close it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release();
    // Closes the descriptor (if any), ignoring the outcome.
    void reset();
    // Closes the descriptor now; 0, or the errno of a failed close.
    int close();

private:
    int fd_ = -1;
};

// The whole content, with CRLF and CR line ends turned into LF.  Raises
// {"POSIX", ...} with a Tcl-style message when the file cannot be read.
std::string readfile(const std::string& path);
// Writes `text` unless the file already holds exactly that text.  Missing parent
// directories are created; the new content goes to a temporary file in the same
// directory that is renamed into place, keeping the old file's permission bits.
// A symbolic link is written through: its target gets the text, the link stays.
void writefile(const std::string& path, const std::string& text);
// Replaces the file's content with `text` even when it is unchanged, through a
// temporary file in the same directory (old permission bits kept).  The parent
// directory must exist: a missing one fails as opening the file would.
void replacefile(const std::string& path, const std::string& text);
// Reads `template_path`, applies the mapping (one left-to-right scan, first
// matching pair wins, replaced text not rescanned) and writes with writefile.
void genfile(const std::string& template_path, const std::string& out_path,
             const std::vector<std::pair<std::string, std::string>>& mapping);
// Copies a file byte for byte, with its permission bits, to `to`, replacing an
// older copy.  Failures read as Tcl's "file copy" reports them:
// error copying "from" to "to": reason.
void copy_file(const std::string& from, const std::string& to);

bool file_exists(const std::string& path);       // anything, following links
bool is_regular_file(const std::string& path);   // following links
bool is_directory(const std::string& path);      // following links
// Creates a directory and its missing ancestors.
void make_directories(const std::string& path);
// The target of the symbolic link at `path`, joined to the link's directory
// when it is relative; "" when `path` is no link or its target cannot be read.
std::string link_target(const std::string& path);
