// Whole-file reading and change-only, atomic writing.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fd.hpp"
#include "support/paths.hpp"
#include "support/signals.hpp"

// The whole content, byte for byte.  Raises as readfile does.
std::string readbytes(const std::string& path);
// The whole content of a file that a program keeps for itself, byte for
// byte, or nullopt when nothing is there (a link that leads nowhere
// included).  Opened without blocking, so that a pipe or a device standing
// in its place cannot hang the run: anything but a regular file is refused
// ("couldn't read "/x": not a regular file", tier::k_file), and a file that
// cannot be read raises the runtime's error.
std::optional<std::string> read_regular(const std::string& path);
// `text` with CRLF and CR line ends turned into LF.
std::string lf_lines(const std::string& text);
// The whole content, with CRLF and CR line ends turned into LF.  Raises
// {"POSIX", ...} with a Tcl-style message when the file cannot be read.
std::string readfile(const std::string& path);
// Writes `text` unless the file already holds exactly that text.  Missing parent
// directories are created; the new content goes to a temporary file in the same
// directory (a fresh, unguessable name, synced to disk) that is renamed into
// place, keeping the old file's permission bits, owner and group.  A file that
// the user could not write in place is refused ("permission denied"); one with
// several hard links is rewritten in place.  A symbolic link is written
// through: its target gets the text, the link stays.  Temporary files left in
// the directory by runs that no longer live are removed.
void writefile(const std::string& path, const std::string& text);
// Replaces the file's content with `text` even when it is unchanged, through a
// temporary file in the same directory (old permission bits kept).  The parent
// directory must exist: a missing one fails as opening the file would.
void replacefile(const std::string& path, const std::string& text);
// Puts `text` at `path` as a new regular file, through a temporary file in the
// same directory renamed into place (missing parent directories created): a
// symbolic link standing there, or a file with other names, gives way and is
// never written through.  For files that a program keeps for itself, such as
// caches, whose old permissions count for nothing.  A directory or another
// non-regular file in the way is refused, as writefile refuses it.
void writefresh(const std::string& path, const std::string& text);
// A new version of the file at a path, written to a temporary file in the
// same directory and renamed over the path when complete, so that nobody ever
// sees half of it.  The temporary is named ".<name>.tavel-<pid>-<random>.tmp":
// nobody can create it in advance, and a later run that writes into the
// directory removes it when its writer no longer lives (killed with SIGKILL).
// Until `commit` it goes when the object goes (an error, an exception) and
// when SIGINT, SIGTERM or SIGHUP ends the process.  The errno-returning calls
// leave the message to the caller, who knows what was being written.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() { discard(); }

    // Creates the temporary file for `path` (mode 0600, never through a link,
    // never one that is there already), after removing what runs that no
    // longer live left in that directory.  0, or the errno of the failure.
    int open(const std::string& path);
    // The temporary's descriptor, open for reading and writing.
    int fd() const { return fd_.get(); }
    const std::string& temporary() const { return tmp_; }
    // Writes all of `size` bytes at the descriptor's offset; 0, or the errno.
    int write(const void* data, size_t size);
    // Gives the file the permission bits, owner and group of `like` (owner
    // and group as far as this user may set them), or, without it, `mode`
    // less the umask; syncs it to disk when `sync`; closes it and renames it
    // over the path.  0, or the errno of what failed, when the temporary is
    // gone and the path is as it was.
    int commit(const struct stat* like, unsigned mode = 0666, bool sync = true);
    // Removes the temporary now (nothing when there is none).
    void discard();

private:
    std::string path_, tmp_;
    Fd fd_;
    SignalUnlink held_;
};

// Moves the file or directory `from` to `to` in one step, as the system's rename does;
// with `exchange` the two, both present, trade places.  0, or the errno.
int move_path(const std::string& from, const std::string& to, bool exchange = false);

// Reads `template_path`, applies the mapping (one left-to-right scan, first
// matching pair wins, replaced text not rescanned) and writes with writefile.
void genfile(const std::string& template_path, const std::string& out_path,
             const std::vector<std::pair<std::string, std::string>>& mapping);
// Copies a file byte for byte, with its permission bits (and owner and group
// as far as this user may set them), to `to`, the safe way writefile writes:
// an older copy of any permissions, or a link standing at `to`, gives way to
// the new file and is never written through.  Failures read as Tcl's "file copy" reports them:
// error copying "from" to "to": reason.
void copy_file(const std::string& from, const std::string& to);

// Copies a program into place as copy_file does, with its permission bits,
// but the copy is this user's whoever owns `from`, and whatever stands at
// `to` (a running copy of the program, a link) gives way to it.  Fails as
// copy_file does.
void copy_program(const std::string& from, const std::string& to);

bool file_exists(const std::string& path);      // anything, following links
bool is_regular_file(const std::string& path);  // following links
bool is_directory(const std::string& path);     // following links
// Creates a directory and its missing ancestors.
void make_directories(const std::string& path);
// While one lives, writefile, genfile and replacefile write only regular files
// (or new ones) whose real path, links followed, lies inside `root`; anything
// else raises FATAL naming the file and why, before anything is read or
// written.  `what` names the root in that message ("the project tree").  For
// the files a program generates on its own in a tree that may be someone
// else's; one scope at a time.
class WriteConfinement {
public:
    WriteConfinement(const std::string& root, std::string what);
    WriteConfinement(const WriteConfinement&) = delete;
    WriteConfinement& operator=(const WriteConfinement&) = delete;
    ~WriteConfinement();

    // Raises the FATAL refusal when `path` may not be written.
    void check(const std::string& path) const;

private:
    std::string root_;
    std::string what_;
    const WriteConfinement* outer_;
};

// An exclusive flock(2) on the file at `path` (links followed), held while the
// object lives, for a read-modify-write cycle.  The lock is on the file that
// the path names once it is granted: when another holder renamed a new file
// over it meanwhile, the new one is locked instead, so that writers that
// replace the file by renaming are serialised too.  With `create` a missing
// file is created empty.  With `own` the file is one that the program keeps
// for itself: a symbolic link standing at `path` is never followed (nor a
// file created at its target) but gives way to a new file, and anything but
// a regular file is refused ("not a regular file", tier::k_file).  Raises the
// runtime's error when it cannot be opened.
class FileLock {
public:
    explicit FileLock(const std::string& path, bool create = false, bool own = false);

private:
    Fd fd_;
};

// The target of the symbolic link at `path`, joined to the link's directory
// when it is relative; "" when `path` is no link or its target cannot be read.
std::string link_target(const std::string& path);

// A directory of this process's own, named "<prefix>-XXXXXX", mode 0700, made
// in `parent` (when empty, the temporary directory: $TMPDIR, else /tmp) and
// removed with everything in it when the object goes, and when SIGINT,
// SIGTERM or SIGHUP ends the process.  Raises the runtime's error when it
// cannot be created.
struct TempDir {
    explicit TempDir(const std::string& prefix, const std::string& parent = {});
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<SignalRemoveTree> held_;
};

// Removes `path` and, for a directory, everything below it, without following
// links; a missing path is no error.  Raises the runtime's error otherwise.
void remove_tree(const std::string& path);
