#include "app/packages/repository.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <set>

#include "app/packages/basekit_name.hpp"
#include "app/packages/env.hpp"
#include "app/packages/pkgsearch.hpp"
#include "app/settings/appdata.hpp"
#include "app/settings/config.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/platform.hpp"
#include "support/tcl.hpp"
#include "support/tcl_glob.hpp"
#include "support/tcl_version.hpp"
#include "support/treewalk.hpp"
#include "support/zipreader.hpp"

namespace repository {

namespace {

const char* const k_index = "packages.index";
const char* const k_lock = ".lock";
const char* const k_index_head =
    "# tavel's own teapot: one Tcl list per installed package version:\n"
    "# entity name version platform directory\n";

constexpr std::uint64_t k_max_entry = std::uint64_t{256} << 20;
constexpr std::uint64_t k_max_total = std::uint64_t{1} << 30;
constexpr std::size_t k_max_entries = 100000;
constexpr std::uint64_t k_max_teapot_txt = 64 << 10;

std::string Root() { return path(); }

bool Satisfies(const std::string& version, const std::string& ver) {
    return ver.empty() || tcl::satisfies(version, {ver});
}

// A directory name of the repository: one plain component, never hidden.
bool PlainName(const std::string& dir) {
    // Index rows are joined to the root and later renamed or removed, so a name has to stay a
    // direct child. Refusing a leading dot rules out "." and ".." as well as the lock and the
    // scratch directories.
    return !dir.empty() && dir[0] != '.' && dir.find('/') == std::string::npos && dir.find('\0') == std::string::npos;
}

// The slash is added before comparing so that "/a/bc" does not count as inside "/a/b". The test is
// purely textual, so both paths should be in the same form.
bool Inside(const std::string& path, const std::string& dir) { return path == dir || starts_with(path, dir + "/"); }

// The subtree of a Tcl major version: "tcl9" for Tcl 9.0.1.
std::string Subtree(const std::string& major) { return "tcl" + major; }

// The major version of a patch level ("9" of "9.0.1"), or "".
std::string Major(const std::string& patchlevel) {
    std::string major = patchlevel.substr(0, patchlevel.find('.'));
    bool digits = !major.empty() && major.size() < 4;
    for (char c : major) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    return digits ? major : std::string();
}

// A directory of the repository: a plain name, or one inside the subtree of
// a Tcl major version (tcl<digits>/<name>).
bool PlainDir(const std::string& dir) {
    if (PlainName(dir)) return true;
    std::size_t slash = dir.find('/');
    if (slash == std::string::npos || !PlainName(dir.substr(slash + 1))) return false;
    std::string sub = dir.substr(0, slash);
    return starts_with(sub, "tcl") && !Major(sub.substr(3)).empty() && sub.size() > 3;
}

// Whether the subtree that `dir` lies in, if any, is a directory of the
// repository itself: a link standing there could lead anywhere.
bool OwnSubtree(const std::string& root, const std::string& dir) {
    std::size_t slash = dir.find('/');
    if (slash == std::string::npos) return true;
    struct stat st {};
    return ::lstat(file_join(root, dir.substr(0, slash)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Tcl shell that installs and checks packages, by its patch level ("" without one).
std::string ShellTcl() { return env::versionof("tclsh"); }

// "<name>-<version>" as a directory name that every system takes.
std::string DirName(const std::string& name, const std::string& version) {
    std::string dir;
    // "foo::bar" 1.0 becomes "foo__bar-1.0". The cuts keep the result within 251 bytes, which
    // leaves little room for a suffix under the usual limit of 255. Different names can end up
    // alike, which place_for and StagePackage settle with a number.
    for (char c : name.substr(0, 200) + "-" + version.substr(0, 50)) {
        bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' || c == '-';
        dir += plain ? c : '_';
    }
    // PlainName would reject a leading dot when the index is read back. The string is never empty
    // here, as it holds at least the "-".
    if (dir[0] == '.') dir[0] = '_';
    return dir;
}

// Stops `doing` unless `root` is a directory that this user may change; a
// missing one is made, with the data directory it lies in.
void Prepare(const std::string& root, const std::string& doing) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        if (::lstat(root.c_str(), &st) == 0)
            fatal(doing + ": tavel's own teapot \"" + root + "\" is a link that leads nowhere.");
        appdata::make_writable(root, doing);
        return;
    }
    if (!S_ISDIR(st.st_mode)) fatal(doing + ": tavel's own teapot \"" + root + "\" is not a directory.");
    if (::access(root.c_str(), W_OK | X_OK) != 0)
        fatal(doing + ": tavel's own teapot \"" + root + "\" is not writable.");
}

// Every row of the index that reads as one, whether its directory is there
// or not; nullopt when there is no index.  The index is read only as the
// regular file it must be (a pipe there cannot stall the run): anything
// else, like a teapot that is no directory, stops `doing`.
std::optional<std::vector<Entry>> ReadIndex(const std::string& root, const std::string& doing) {
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        fatal(doing + ": tavel's own teapot \"" + root + "\" is not a directory.");
    std::string index = file_join(root, k_index);
    auto report = [&](const Error& e) {
        if (e.is(tier::k_file)) return doing + ": the teapot's index \"" + index + "\" is not a regular file.";
        return doing + ": " + e.message();
    };
    std::optional<std::string> text =
        fatal_on({tier::k_posix, tier::k_file}, report, [&] { return read_regular(index); });
    if (!text) return std::nullopt;
    std::vector<Entry> rows;
    for (const auto& line : split(lf_lines(*text), '\n')) {
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        StringList words;
        try {
            words = tcl::split(line);
        } catch (const Error&) {
            continue;
        }
        // Rows of an earlier tavel have no Tcl field.
        if ((words.size() != 5 && words.size() != 6) || !PlainDir(words[4])) continue;
        Entry row{words[0], words[1], words[2], words[3], words[4]};
        if (words.size() == 6) row.tcl = words[5];
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Entry> Live(const std::string& root, const std::vector<Entry>& rows) {
    std::vector<Entry> live;
    for (const auto& row : rows)
        if (OwnSubtree(root, row.dir) && is_directory(file_join(root, row.dir))) live.push_back(row);
    return live;
}

void SortRows(std::vector<Entry>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
        if (a.name != b.name) {
            StringList pair{a.name, b.name};
            tcl::dictionary_sort(pair);
            return pair[0] == a.name;
        }
        if (tcl::valid_version(a.version) && tcl::valid_version(b.version))
            return tcl::vcompare(a.version, b.version) < 0;
        return a.version < b.version;
    });
}

// The index is the repository's own file: always a new one renamed into
// place, so that a link or a file of other names standing there is replaced,
// never written through.
void WriteIndex(const std::string& root, std::vector<Entry> rows) {
    SortRows(rows);
    std::string text = k_index_head;
    for (const auto& r : rows) {
        StringList words{r.entity, r.name, r.version, r.platform, r.dir};
        // A copy for any Tcl is a row as an earlier tavel wrote it.
        if (r.tcl && !r.tcl->empty()) words.push_back(*r.tcl);
        text += tcl::merge(words) + "\n";
    }
    writefresh(file_join(root, k_index), text);
}

// The lock of the repository at `root`, a file of its own: a link there is
// not followed.
FileLock Lock(const std::string& root) { return FileLock(file_join(root, k_lock), true, true); }

// The package path of a Tcl shell holds shared libraries only for binary packages.
std::string PlatformOf(const std::vector<std::string>& files) {
    // One shared library is enough to tie the package to the current platform; without any it is
    // marked "tcl".
    for (const auto& rel : files) {
        std::string ext = file_extension(rel);
        if (ext == ".so" || ext == ".dll" || ext == ".dylib") return platform::identify();
    }
    return "tcl";
}

// The Tcl that a copy serves: one with a shared library the major version of
// the shell that installs it, a pure-Tcl one what its own "package require
// Tcl" asked for ("" for any).  Without a shell, a copy with a shared library
// gets no field, as an earlier tavel wrote it.
std::optional<std::string> TclServed(const std::string& platform, const std::string& patchlevel,
                                     const StringList& requirement) {
    if (platform == "tcl") return tcl::merge(requirement);
    std::string major = Major(patchlevel);
    if (major.empty()) return std::nullopt;
    return major;
}

// A copy made ready inside the change's staging directory.
struct Staged {
    Entry entry;       // the package it is installed for; dir: its name inside the staging directory
    std::string from;  // where it came from, for the report
    // What its pkgIndex.tcl declares where it is staged: each gets its row.
    pkgsearch::Declarations provides;
};

// One change of the repository: holds its lock while it lives, sweeps what
// killed runs left, and stages new copies in a hidden directory that goes
// with it.  What keeps it from its work stops `doing`.
class Change {
public:
    Change(const std::string& root, const std::string& doing) : root_(root) {
        Prepare(root_, doing);
        lock_.emplace(Lock(root_));
        std::optional<std::vector<Entry>> all = ReadIndex(root_, doing);
        if (!all) WriteIndex(root_, {});
        // Every run that changes the repository holds the lock, so what is
        // hidden here now belongs to runs that are gone.
        for (const auto& left : tcl::glob(root_, {".install-*", ".remove-*"}, "d")) remove_tree(left);
        rows_ = Live(root_, all.value_or(std::vector<Entry>{}));
        if (all && rows_.size() != all->size()) WriteIndex(root_, rows_);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    const std::vector<Entry>& rows() const { return rows_; }
    const std::string& root() const { return root_; }

    // The patch level of the Tcl that the change installs for ("" when unknown).
    const std::string& tcl() const { return tcl_; }
    void set_tcl(const std::string& patchlevel) {
        if (!patchlevel.empty()) tcl_ = patchlevel;
    }

    // True when a row that serves this change's Tcl names `name` exactly in
    // a version that satisfies `ver`.
    bool has(const std::string& name, const std::string& ver) const {
        for (const auto& row : rows_)
            if (row.name == name && Satisfies(row.version, ver) && serves(row, tcl_)) return true;
        return false;
    }
    bool has_exactly(const std::string& name, const std::string& version) const {
        for (const auto& row : rows_)
            if (row.name == name && row.version == version && serves(row, tcl_)) return true;
        return false;
    }

    // A fresh hidden directory inside the repository, gone with the change.
    std::string scratch(const std::string& kind) { return scratch_.emplace_back("." + kind, root_).path(); }
    // The staging directory is made at the first request and then shared by all versions of the
    // change. It lies inside the repository so that moving a version into place is a rename within
    // one directory tree.
    std::string stage() {
        if (stage_.empty()) stage_ = scratch("install");
        return stage_;
    }

    // A package that the search found in an installed directory which the
    // index does not list it for (an index of an older tavel, or one that
    // another directory's removal took the row from): it gets its row at the
    // next commit, with nothing copied.
    void adopt(const pkgsearch::Package& p) {
        if (p.module || has_exactly(p.name, p.version) || !starts_with(p.path, root_ + "/")) return;
        StringList parts = split(p.path.substr(root_.size() + 1), '/');
        std::string dir = parts[0];
        if (!PlainName(dir) && parts.size() > 1) dir += "/" + parts[1];
        if (!PlainDir(dir) || !is_directory(file_join(root_, dir))) return;
        std::optional<Entry> known;
        for (const auto& row : rows_)
            if (row.dir == dir) known = row;
        Entry row{"package", p.name, p.version, "", dir};
        if (known) {
            row.platform = known->platform;
            row.tcl = known->tcl;
        } else {
            TreeWalk walk(root_, file_join(root_, dir), true);
            walk.add(dir);
            row.platform = PlatformOf(walk.files());
            row.tcl = TclServed(row.platform, tcl_, p.tcl_requirement);
        }
        for (const auto& other : adopted_)
            if (other.name == p.name && other.version == p.version) return;
        adopted_.push_back(row);
    }

    // Gives every other package that an adopted directory declares its row
    // too, as an install of that directory would: what the search found is
    // only what the asked-for package needed, and the directory may hold more
    // (tcllib's textutil holds ten).  The Tcl shell reads each directory's
    // index where it stands; without a shell the adopted rows stay as found.
    void adopt_whole_directories(const std::string& what) {
        std::string tclsh = env::pathto("tclsh");
        if (adopted_.empty() || tclsh.empty()) return;
        std::vector<pkgsearch::Declared> items;
        std::vector<Entry> firsts;
        for (const auto& row : adopted_) {
            bool seen = false;
            for (const auto& first : firsts) seen = seen || first.dir == row.dir;
            if (seen) continue;
            firsts.push_back(row);
            items.push_back({file_join(root_, row.dir), row.name, row.version});
        }
        std::vector<pkgsearch::Declarations> declared;
        fatal_on({pkgsearch::k_failed}, "Cannot install " + what + ": ",
                 [&] { return pkgsearch::declares(tclsh, items, nullptr, &declared); });
        for (std::size_t i = 0; i < firsts.size() && i < declared.size(); ++i) {
            for (const auto& [name, version] : declared[i]) {
                bool have = has_exactly(name, version);
                for (const auto& other : adopted_) have = have || (other.name == name && other.version == version);
                if (have) continue;
                Entry row = firsts[i];
                row.name = name;
                row.version = version;
                adopted_.push_back(row);
            }
        }
    }

    // Puts the staged copies into place: the index first, then one rename
    // each, so that a copy is never seen half there.  A copy for a version
    // that is installed replaces the directory that holds it, with all that
    // directory provided; every package that a copy declares gets its row,
    // unless a directory already there provides that version.
    void commit(const std::vector<Staged>& staged) {
        std::vector<std::pair<std::string, std::string>> moves;
        std::set<std::string> placed;
        for (const auto& s : staged) {
            std::string dir = place_for(s.entry, placed);
            std::erase_if(rows_, [&](const Entry& r) { return r.dir == dir; });
            bool used = false;
            for (const auto& [name, version] : s.provides) {
                if (has_exactly(name, version)) continue;
                rows_.push_back(Entry{s.entry.entity, name, version, s.entry.platform, dir, s.entry.tcl});
                used = true;
            }
            if (!used) continue;  // all it provides is there already
            placed.insert(dir);
            moves.emplace_back(file_join(stage(), s.entry.dir), file_join(root_, dir));
        }
        for (const auto& row : adopted_)
            if (!has_exactly(row.name, row.version)) rows_.push_back(row);
        adopted_.clear();
        for (const auto& move : moves) EnsureParent(move.second);
        WriteIndex(root_, rows_);
        for (const auto& [from, to] : moves) Place(from, to);
    }

    // Takes an installed directory out of the way and its rows out of the
    // index; the rows it had (none when it is gone already).
    std::vector<Entry> drop(const std::string& dir) {
        std::vector<Entry> gone;
        for (const auto& row : rows_)
            if (row.dir == dir) gone.push_back(row);
        if (gone.empty()) return gone;
        if (bin_.empty()) bin_ = scratch("remove");
        std::string from = file_join(root_, dir);
        make_directories(file_dirname(file_join(bin_, dir)));
        if (int err = move_path(from, file_join(bin_, dir)); err != 0 && err != ENOENT) {
            posix_error(err, "error deleting \"" + from + "\"");
        }
        std::erase_if(rows_, [&](const Entry& r) { return r.dir == dir; });
        WriteIndex(root_, rows_);
        return gone;
    }

private:
    // The directory for a copy installed for the package of `entry`: that
    // of the directory that holds the version for this Tcl now, else a free
    // one, in the subtree of its Tcl when it holds a shared library.
    std::string place_for(const Entry& entry, const std::set<std::string>& placed) {
        std::string subtree;
        if (entry.platform != "tcl" && entry.tcl && !Major(*entry.tcl).empty()) subtree = Subtree(*entry.tcl) + "/";
        for (const auto& row : rows_)
            if (row.name == entry.name && row.version == entry.version && !placed.count(row.dir) && serves(row, tcl_) &&
                starts_with(row.dir, subtree) && PlainName(row.dir.substr(subtree.size())))
                return row.dir;
        std::string base = subtree + DirName(entry.name, entry.version);
        for (int n = 1;; ++n) {
            std::string dir = n == 1 ? base : base + "-" + std::to_string(n);
            struct stat st {};
            bool taken = ::lstat(file_join(root_, dir).c_str(), &st) == 0 || placed.count(dir);
            for (const auto& row : rows_) taken = taken || row.dir == dir;
            if (!taken) return dir;
        }
    }

    // The directory that a copy goes into (the repository, or the subtree of
    // its Tcl, made when missing) must be the repository's own: a copy never
    // goes through a link.
    static void EnsureParent(const std::string& to) {
        struct stat st {};
        std::string parent = file_dirname(to);
        if (::lstat(parent.c_str(), &st) != 0) make_directories(parent);
        if (::lstat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            fatal("Cannot install into tavel's own teapot: \"" + parent + "\" is not a directory of its own.");
    }

    static void Place(const std::string& from, const std::string& to) {
        struct stat st {};
        bool replacing = ::lstat(to.c_str(), &st) == 0;
        if (int err = move_path(from, to, replacing)) {
            posix_error(err, "error renaming \"" + from + "\" to \"" + to + "\"");
        }
        // The earlier copy now stands where the new one was staged, and goes with the stage.
    }

    std::string root_;
    std::string tcl_ = ShellTcl();
    std::optional<FileLock> lock_;
    std::vector<Entry> rows_;
    std::vector<Entry> adopted_;
    std::string stage_, bin_;
    // Last, so that the scratch directories go while the lock is still held.
    std::deque<TempDir> scratch_;
};

// Copies a package that the search found into the stage, as a directory that
// holds its pkgIndex.tcl.
Staged StagePackage(Change& change, const pkgsearch::Package& p) {
    std::string stage = change.stage();
    std::string dir = DirName(p.name, p.version);
    for (int n = 2; file_exists(file_join(stage, dir)); ++n) dir = DirName(p.name, p.version) + "-" + std::to_string(n);
    std::string target = file_join(stage, dir);
    make_directories(target);
    std::vector<std::string> files;
    // A copy in a zipfs of the shell (upstream's Tcl 9 keeps its library in
    // one) is read by the shell, which alone can.
    const bool in_shell = pkgsearch::in_shell_filesystem(p.path);
    auto copy_out = [&](const std::string& from, const std::string& to) {
        fatal_on({pkgsearch::k_failed}, "Cannot install package " + p.name + " " + p.version + ": ",
                 [&] { pkgsearch::copy_out(env::pathto("tclsh", env::Require), from, to); });
    };
    if (p.module) {
        std::string file = file_tail(p.path);
        if (in_shell)
            copy_out(p.path, file_join(target, file));
        else
            copy_file(p.path, file_join(target, file));
        // The module handler's own script: the module need not provide itself.
        std::string key = tcl::merge({p.name, p.version});
        writefile(file_join(target, "pkgIndex.tcl"), "# Written by tavel for the Tcl module " + tcl::element(file) +
                                                         "\n"
                                                         "package ifneeded " +
                                                         key + " \"[list package provide " + key +
                                                         "];[list source -encoding utf-8 [file join $dir " +
                                                         tcl::element(file) + "]]\"\n");
        files.push_back(file);
    } else if (in_shell) {
        copy_out(p.path, target);
        std::string tail = file_tail(target);
        TreeWalk walk(file_dirname(target), target, true);
        walk.add(tail);
        for (const auto& rel : walk.files()) files.push_back(rel.substr(tail.size() + 1));
    } else {
        // Links inside the package may lead anywhere within it, not out of it;
        // names that begin with "." (a checkout's .git) are no part of it.
        std::string tail = file_tail(p.path);
        TreeWalk walk(file_dirname(p.path), p.path, true);
        walk.add(tail);
        for (const auto& rel : walk.files()) {
            std::string name = rel.substr(tail.size() + 1);
            std::string to = file_join(target, name);
            make_directories(file_dirname(to));
            copy_file(file_join(p.path, name), to);
            files.push_back(name);
        }
    }
    std::string plat = PlatformOf(files);
    return Staged{Entry{"package", p.name, p.version, plat, dir, TclServed(plat, change.tcl(), p.tcl_requirement)},
                  p.path};
}

// The checks of a name in an archive: one relative path below the top folder,
// without empty, "." or ".." parts.
bool SafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    StringList parts = split(name, '/');
    // "foo-1.0/lib/" splits into "foo-1.0", "lib" and an empty part, and only that last one is
    // allowed. The empty part inside "foo-1.0//lib" is refused below.
    if (!parts.empty() && parts.back().empty()) parts.pop_back();  // a folder's entry
    for (const auto& part : parts)
        if (part.empty() || part == "." || part == "..") return false;
    return !parts.empty();
}

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    fatal("Cannot install \"" + file + "\": " + reason);
}

// The order holds positions in the reader's entry list, files only, so Extract has to be given the
// reader that was checked.
struct Checked {
    Archive archive;
    std::vector<std::size_t> order;  // the entries to extract
};

Checked CheckArchive(zip::Reader& zip, const std::string& file) {
    const auto& entries = zip.entries();
    if (entries.empty()) Refuse(file, "the archive is empty.");
    if (entries.size() > k_max_entries)
        Refuse(file, "it holds more than " + std::to_string(k_max_entries) + " entries.");
    std::string top;
    std::uint64_t total = 0;
    std::optional<std::size_t> teapot_txt;
    bool index = false;
    std::set<std::string> seen;
    Checked checked;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const zip::EntryInfo& e = entries[i];
        if (!SafeName(e.name)) Refuse(file, "the entry \"" + e.name + "\" is absolute or climbs out of its folder.");
        std::string first = split(e.name, '/')[0];
        if (top.empty()) top = first;
        if (first != top) Refuse(file, "it holds more than one top folder (\"" + top + "\", \"" + first + "\").");
        if (e.name == top) Refuse(file, "its top folder \"" + top + "\" is a file.");
        std::uint32_t type = e.mode & 0170000;
        if (type == 0120000) Refuse(file, "the entry \"" + e.name + "\" is a link.");
        if (type != 0 && type != 0100000 && type != 0040000)
            Refuse(file, "the entry \"" + e.name + "\" is neither a file nor a folder.");
        if (e.encrypted) Refuse(file, "the entry \"" + e.name + "\" is encrypted.");
        if (!e.known_method) Refuse(file, "the entry \"" + e.name + "\" uses an unknown compression method.");
        if (e.size > k_max_entry) Refuse(file, "the entry \"" + e.name + "\" is larger than 256 MiB.");
        total += e.size;
        if (total > k_max_total) Refuse(file, "its entries are larger than 1 GiB together.");
        std::string key = e.directory() ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!seen.insert(key).second) Refuse(file, "it holds the entry \"" + key + "\" twice.");
        if (e.directory() || type == 0040000) continue;
        if (e.name == top + "/teapot.txt") teapot_txt = i;
        if (e.name == top + "/pkgIndex.tcl") index = true;
        checked.order.push_back(i);
    }
    if (!teapot_txt) Refuse(file, "its folder \"" + top + "\" holds no teapot.txt.");
    if (!index) Refuse(file, "its folder \"" + top + "\" holds no pkgIndex.tcl.");
    Archive& a = checked.archive;
    a.top = top;
    a.platform = "tcl";
    if (entries[*teapot_txt].size > k_max_teapot_txt) Refuse(file, "its teapot.txt is larger than 64 KiB.");
    std::string txt;
    try {
        txt = zip.read(*teapot_txt, k_max_teapot_txt);
    } catch (const Error& e) {
        Refuse(file, e.message());
    }
    for (const auto& line : split(txt, '\n')) {
        StringList words;
        for (const auto& word : split(replace_all(trim(line), "\t", " "), ' '))
            if (!word.empty()) words.push_back(word);
        if (words.size() == 3 && words[0] == "Package") {
            a.name = words[1];
            a.version = words[2];
        } else if (words.size() == 3 && words[0] == "Meta" && words[1] == "platform") {
            a.platform = words[2];
        }
    }
    if (a.name.empty()) Refuse(file, "its teapot.txt has no Package line.");
    if (!tcl::valid_version(a.version)) Refuse(file, "its teapot.txt gives \"" + a.version + "\" as the version.");
    if (top != a.name + "-" + a.version)
        Refuse(file,
               "its teapot.txt names the package " + a.name + " " + a.version + ", but its folder is \"" + top + "\".");
    return checked;
}

// The archive's reader; what keeps it from being read is the refusal.
std::unique_ptr<zip::Reader> Open(const std::string& file) {
    try {
        return std::make_unique<zip::Reader>(file);
    } catch (const Error& e) {
        Refuse(file, e.message());
    }
}

// Writes the checked entries below `target`, each a new file; an entry that
// turns out damaged is the refusal.
void Extract(zip::Reader& zip, const std::string& file, const Checked& checked, const std::string& target) {
    make_directories(target);
    for (std::size_t i : checked.order) {
        const zip::EntryInfo& e = zip.entries()[i];
        // The top folder and its slash are cut off, so "foo-1.2/lib/a.tcl" is written as
        // "lib/a.tcl" below the target.
        std::string to = file_join(target, e.name.substr(checked.archive.top.size() + 1));
        make_directories(file_dirname(to));
        // Recorded permissions are kept, with reading by the owner added: 0111 becomes 0511.
        // Without any, the file gets 0644. The mode is set again after writing because the umask
        // may reduce what open applies.
        unsigned mode = e.mode & 0777 ? (e.mode & 0777) | 0400 : 0644;
        // O_EXCL makes the open fail if anything already stands under that name, so no existing
        // file is overwritten or followed as a link.
        Fd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) posix_error("open", to, errno);
        try {
            zip.extract(i, fd.get());
        } catch (const Error& e) {
            Refuse(file, e.message());
        }
        ::fchmod(fd.get(), mode);
    }
}

// Reads with the Tcl shell what each staged copy's pkgIndex.tcl declares
// there, where it will be found: every package it declares gets its row, and
// it must declare the version it is installed for.  Without a shell (an
// archive installed as it is) a copy provides that version alone.  `what`
// names the install in the message of a check that fails.
void Declare(Change& change, std::vector<Staged>& staged, const std::string& what) {
    if (staged.empty()) return;
    std::string tclsh = env::pathto("tclsh");
    if (tclsh.empty()) {
        for (auto& s : staged) s.provides = {{s.entry.name, s.entry.version}};
        return;
    }
    std::vector<pkgsearch::Declared> items;
    for (const auto& s : staged)
        items.push_back({file_join(change.stage(), s.entry.dir), s.entry.name, s.entry.version});
    StringList why;
    std::vector<pkgsearch::Declarations> declared;
    std::vector<bool> ok = fatal_on({pkgsearch::k_failed}, "Cannot install " + what + ": ",
                                    [&] { return pkgsearch::declares(tclsh, items, &why, &declared); });
    for (std::size_t i = 0; i < staged.size(); ++i) {
        staged[i].provides = declared[i];
        if (ok[i]) continue;
        std::string reason = why[i].empty() || why[i] == "its pkgIndex.tcl does not declare that version"
                                 ? "its pkgIndex.tcl does not declare that version once the package is copied"
                                 : why[i];
        fatal("Cannot install package " + staged[i].entry.name + " " + staged[i].entry.version + " from " +
              staged[i].from + ":\n" + reason + ".");
    }
}

std::string Report(const std::vector<Staged>& staged) {
    std::string out;
    for (const auto& s : staged) {
        if (!out.empty()) out += "\n";
        out += "Installed package " + s.entry.name + " " + s.entry.version + " from " + s.from;
    }
    return out;
}

// An archive of the source directories that cannot be installed, and why.
struct Damaged {
    std::string file, reason;
};

// The reason of a refusal, without the "Cannot install "<file>": " before it.
std::string ReasonOf(const std::string& file, const Error& e) {
    std::string head = "Cannot install \"" + file + "\": ";
    return starts_with(e.message(), head) ? e.message().substr(head.size()) : e.message();
}

// The best archive in the source directories for `pkg` `ver`; each archive
// there that cannot be installed goes to `damaged`.
struct Found {
    std::string file;
    Archive archive;
};
std::optional<Found> FindArchive(const StringList& dirs, const std::string& pkg, const std::string& ver,
                                 std::vector<Damaged>& damaged) {
    std::optional<Found> best;
    for (const auto& dir : dirs) {
        StringList files = tcl::glob(dir, {"package-*.zip"}, "f");
        tcl::dictionary_sort(files);
        for (const auto& file : files) {
            Archive a;
            try {
                a = check_archive(file);
            } catch (const Error& e) {
                if (!e.is(tier::k_fatal)) throw;
                damaged.push_back({file, ReasonOf(file, e)});
                continue;
            }
            if (a.name != pkg || !Satisfies(a.version, ver)) continue;
            if (!best || tcl::vcompare(a.version, best->archive.version) > 0) best = Found{file, a};
        }
    }
    return best;
}

// The damaged archives whose names say that they hold `pkg`.
std::vector<Damaged> NamingThePackage(const std::vector<Damaged>& damaged, const std::string& pkg) {
    std::vector<Damaged> named;
    for (const auto& d : damaged)
        if (starts_with(file_tail(d.file), "package-" + pkg + "-")) named.push_back(d);
    return named;
}

// The existing directories of `dirs`, each on a line of its own.
std::string Places(const StringList& dirs) {
    std::string places;
    for (const auto& dir : dirs)
        if (is_directory(dir)) places += "\n    " + dir;
    return places;
}

// A package found nowhere: the places really searched (archives in the
// source directories; package directories and modules on the search's path,
// of which the shell's many module paths that exist say enough), the
// archives there that could not be used, and how to make it available.
[[noreturn]] void NotFound(const std::string& doing, const StringList& sources, const StringList& looked,
                           const std::vector<Damaged>& damaged) {
    std::string text =
        doing + ": tavel found " + (damaged.empty() ? "it nowhere." : "no copy of it that it can install.");
    if (!damaged.empty()) {
        text += "\nThese package archives in the source directories cannot be installed:";
        for (const auto& d : damaged) text += "\n    " + d.file + ": " + d.reason;
    }
    if (std::string archives = Places(sources); !archives.empty())
        text += "\nIt looked for a package archive (package-*.zip) in" + archives +
                "\nand for a package directory or a Tcl module in";
    else
        text += "\nIt looked for a package directory or a Tcl module in";
    text += Places(looked) + "\n";
    if (damaged.empty())
        text +=
            "To make it available, install the Debian package that carries it (most Tcl\n"
            "packages come with tcllib or tklib: sudo apt-get install tcllib tklib), or put\n"
            "its archive or directory into a directory named in the configuration\n"
            "parameter " +
            std::string(config::k_package_sources) + " (see 'tavel help config').";
    else
        text +=
            "To make it available, replace each damaged archive with a good one ('tavel\n"
            "build lib' writes them), or install the Debian package that carries it (most\n"
            "Tcl packages come with tcllib or tklib: sudo apt-get install tcllib tklib).";
    fatal(text);
}

// Stages every package that the search found for one required package and
// that the repository lacks; one that an installed directory provides gets
// its row without a copy.
void StageFound(Change& change, const pkgsearch::Lookup& lookup, const StringList& system,
                std::vector<Staged>& staged) {
    if (lookup.placeless)
        fatal("Cannot install package \"" + lookup.ref +
              "\": the Tcl shell knows it, but from no directory or module file that could be copied.");
    for (std::size_t i = 0; i < lookup.packages.size(); ++i) {
        const pkgsearch::Package& p = lookup.packages[i];
        bool wanted = i == 0;
        if (Inside(p.path, change.stage())) continue;  // staged already
        if (Inside(p.path, change.root())) {
            change.adopt(p);
            continue;
        }
        if (p.own && !wanted) continue;  // every Tcl shell has it
        if (change.has_exactly(p.name, p.version)) continue;
        // One copy of a directory, however many of its packages are wanted.
        bool have = false;
        for (const auto& s : staged)
            have = have || (s.entry.name == p.name && s.entry.version == p.version) || s.from == p.path;
        if (have) continue;
        if (!p.module && contains(system, p.path))
            fatal("Cannot install package " + p.name + " " + p.version + ": its pkgIndex.tcl lies in " + p.path +
                  ",\na directory of the Tcl shell's package path itself, which cannot be copied as one package.");
        staged.push_back(StagePackage(change, p));
    }
}

std::string Field(const dictable::Row& row, const std::string& key) { return dictable::value(row, key); }

constexpr std::size_t k_max_passed = 20;

// Every copy that the search found was ruled out for the shell's Tcl.
[[noreturn]] void NoCopyForThisTcl(const std::string& doing, const std::string& tcl,
                                   const std::vector<std::pair<std::string, std::string>>& passed) {
    std::string text = doing + ": tavel found no copy of it for Tcl " + tcl + ":";
    bool binary = false;
    for (const auto& [path, why] : passed) {
        text += "\n    " + path + ": " + why;
        binary = binary || starts_with(why, "its shared library");
    }
    text += binary ? "\nA package with a shared library must be built for the major version of Tcl that loads it."
                   : "\nA newer version of the package may run on Tcl " + Major(tcl) + ".";
    fatal(text + "\nTo make a copy for Tcl " + Major(tcl) +
          " available, put its directory into a directory named in the\nconfiguration parameter " +
          std::string(config::k_package_sources) + " (see 'tavel help config').");
}

}  // namespace

bool serves(const Entry& entry, const std::string& patchlevel) {
    if (patchlevel.empty()) return true;
    // A row of an earlier tavel: pure Tcl serves any Tcl; a shared library
    // was installed by a Tcl 8 shell, as no other could install then.
    std::string served = entry.tcl ? *entry.tcl : entry.platform == "tcl" ? "" : "8";
    StringList reqs;
    try {
        reqs = tcl::split(served);
    } catch (const Error&) {
        return false;  // not even a list
    }
    return reqs.empty() || tcl::satisfies(patchlevel, reqs);
}

bool installed(const std::string& root, const std::string& pkg, const std::string& ver, const std::string& patchlevel) {
    for (const auto& e : entries(root)) {
        if (e.name != pkg || !serves(e, patchlevel)) continue;
        // a version or a requirement that is none satisfies nothing, as for teacup
        if (tcl::satisfies(e.version, {ver})) return true;
    }
    return false;
}

StringList shell_dirs(const std::string& root, const std::string& patchlevel) {
    StringList dirs;
    std::string major = Major(patchlevel);
    if (!major.empty() && OwnSubtree(root, Subtree(major) + "/x") && is_directory(file_join(root, Subtree(major))))
        dirs.push_back(file_join(root, Subtree(major)));
    dirs.push_back(root);
    return dirs;
}

// Normal form matters because default_ compares this path as text, and Inside tests whether
// packages lie below it.
std::string path() { return os::normalize(env::appdata({"teapot"})); }

std::vector<Entry> entries(const std::string& root) {
    return Live(root, ReadIndex(root, "Cannot read tavel's own teapot").value_or(std::vector<Entry>{}));
}

StringList sources() {
    StringList dirs;
    try {
        // The parameter is a Tcl list, so a directory with blanks has to be quoted. If the list
        // cannot be parsed, the result is no source directories at all.
        for (const auto& dir : tcl::split(config::get(config::k_package_sources)))
            if (!dir.empty()) dirs.push_back(os::normalize(dir));
    } catch (const Error&) {
        return {};
    }
    return dirs;
}

Archive check_archive(const std::string& file) {
    std::unique_ptr<zip::Reader> zip = Open(file);
    return CheckArchive(*zip, file).archive;
}

std::string default_() { return Root(); }

std::string default_(const std::string& path) {
    std::string normal = os::normalize(path);
    if (normal != Root()) plain_error("tavel's built-in package manager keeps its packages in " + Root() + " only");
    return normal;
}

std::string create(const std::string& path) {
    const std::string root = os::normalize(path);
    const std::string doing = "Cannot create tavel's own teapot";
    fatal_on({tier::k_posix, tier::k_file}, doing + ": ", [&] {
        Prepare(root, doing);
        // Under the lock, so that an empty index never replaces what another
        // run installed meanwhile.
        FileLock lock = Lock(root);
        if (!ReadIndex(root, doing)) WriteIndex(root, {});
    });
    return "Repository created at " + path;
}

dictable::Table list(const StringList& argv) {
    StringList args = argv;
    bool at_default = false, all_platforms = false;
    std::string entity;
    while (!args.empty() && starts_with(args.front(), "--")) {
        std::string opt = lshift(args);
        if (opt == "--at-default") {
            at_default = true;
        } else if (opt == "--all-platforms") {
            all_platforms = true;
        } else if ((opt == "--is" || opt == "--as") && !args.empty()) {
            std::string value = lshift(args);
            if (opt == "--is") entity = value;
        } else {
            plain_error("unknown option \"" + opt + "\" of list");
        }
    }
    std::string name = args.empty() ? std::string() : args.front();
    dictable::Table rows;
    auto add = [&](const std::string& ent, const std::string& n, const std::string& v, const std::string& plat) {
        if ((entity.empty() || entity == ent) && (name.empty() || name == n))
            rows.push_back({{"entity", ent}, {"name", n}, {"version", v}, {"platform", plat}});
    };
    if (at_default) {
        for (const auto& e : entries(Root())) add(e.entity, e.name, e.version, e.platform);
        return rows;
    }
    // What can be fetched: tavel's own basekits, the only ones on this machine.
    for (const auto& dir : env::own_basekit_dirs()) {
        StringList files = tcl::glob(dir, {"application-*"}, "f");
        tcl::dictionary_sort(files);
        for (const auto& file : files) {
            basekit::Record record;
            if (!basekit::parse_appname(file_tail(file), record)) continue;
            std::string plat = Field(record, "platform");
            // This platform's: those that run here (on Linux, built for any
            // glibc up to the host's), as the basekit search takes them.
            if (!all_platforms && !platform::runs_on(plat, platform::identify())) continue;
            add("application", Field(record, "name"), Field(record, "version"), plat);
        }
    }
    return rows;
}

std::string install(const std::string& pkg, const std::string& ver) {
    const std::string asked = ver.empty() ? pkg : pkg + " " + ver;
    const std::string doing = "Cannot install package \"" + asked + "\"";
    return fatal_on({tier::k_posix, tier::k_file}, doing + ": ", [&] {
        Change change(Root(), doing);
        if (change.has(pkg, ver)) return std::string();
        StringList srcs = sources();
        std::vector<Staged> staged;
        std::vector<Damaged> damaged;
        std::string ref = asked;
        StringList first = shell_dirs(change.root(), change.tcl());
        if (std::optional<Found> archive = FindArchive(srcs, pkg, ver, damaged)) {
            std::unique_ptr<zip::Reader> zip = Open(archive->file);
            Checked checked = CheckArchive(*zip, archive->file);
            std::string dir = DirName(checked.archive.name, checked.archive.version);
            Extract(*zip, archive->file, checked, file_join(change.stage(), dir));
            staged.push_back(
                Staged{Entry{"package", checked.archive.name, checked.archive.version, checked.archive.platform, dir,
                             TclServed(checked.archive.platform, change.tcl(), {})},
                       archive->file});
            // What it needs comes from wherever the shell finds it, this copy first.
            first.insert(first.begin(), change.stage());
            ref = pkg + " " + checked.archive.version + "-" + checked.archive.version;
        }
        ladd(first, srcs);
        std::string tclsh = env::pathto("tclsh", staged.empty());
        if (!tclsh.empty()) {
            StringList system, avoid;
            std::vector<std::pair<std::string, std::string>> passed;  // copies ruled out, and why
            std::vector<pkgsearch::Lookup> found;
            for (;;) {
                found = fatal_on({pkgsearch::k_failed}, doing + ": ",
                                 [&] { return pkgsearch::find(tclsh, first, {ref}, &system, {}, avoid); });
                change.set_tcl(found.front().tcl);
                std::string why = pkgsearch::unusable(found.front());
                if (why.empty()) break;
                const std::string& path = found.front().packages.front().path;
                passed.emplace_back(path, why);
                if (passed.size() >= k_max_passed) NoCopyForThisTcl(doing, change.tcl(), passed);
                avoid.push_back(path);
            }
            if (found.front().missing) {
                if (!passed.empty()) NoCopyForThisTcl(doing, change.tcl(), passed);
                StringList looked;
                for (const auto& dir : found.front().looked)
                    if (!Inside(dir, change.stage())) looked.push_back(dir);
                NotFound(doing, srcs, looked, damaged);
            }
            for (const auto& [path, why] : passed) print("Note: passed over " + path + ": " + why);
            // Why loading it failed, as the build log says it.
            for (const auto& note : found.front().notes) print("Note: " + note);
            StageFound(change, found.front(), system, staged);
        }
        for (const auto& d : NamingThePackage(damaged, pkg))
            if (staged.empty() || d.file != staged.front().from)
                print("Warning: skipped the damaged package archive " + d.file + ": " + d.reason);
        Declare(change, staged, "package \"" + asked + "\"");
        change.adopt_whole_directories("package \"" + asked + "\"");
        change.commit(staged);
        // What went in must be what was asked for, whatever the copies declared.
        if (!change.has(pkg, ver)) fatal(doing + ": the copy that tavel found does not provide it once installed.");
        return Report(staged);
    });
}

std::string installfile(const std::string& file) {
    std::unique_ptr<zip::Reader> zip = Open(file);
    Checked checked = CheckArchive(*zip, file);
    const Archive& a = checked.archive;
    const std::string doing = "Cannot install \"" + file + "\"";
    return fatal_on({tier::k_posix, tier::k_file}, doing + ": ", [&] {
        Change change(Root(), doing);
        std::string dir = DirName(a.name, a.version);
        Extract(*zip, file, checked, file_join(change.stage(), dir));
        std::vector<Staged> staged{Staged{
            Entry{"package", a.name, a.version, a.platform, dir, TclServed(a.platform, change.tcl(), {})}, file}};
        Declare(change, staged, "\"" + file + "\"");
        change.commit(staged);
        return "Installed package " + a.name + " " + a.version;
    });
}

void remove(const std::string& pkg, const std::optional<std::string>& ver) {
    if (!is_directory(Root())) return;
    const std::string doing = "Cannot remove package \"" + (ver ? pkg + " " + *ver : pkg) + "\"";
    fatal_on({tier::k_posix, tier::k_file}, doing + ": ", [&] {
        Change change(Root(), doing);
        std::vector<Entry> gone;
        for (const auto& row : change.rows())
            // With a requirement (a refresh), only the copies of this Tcl:
            // another Tcl's build of the package stays for its projects.
            if (row.name == pkg && (!ver || (Satisfies(row.version, *ver) && serves(row, change.tcl()))))
                gone.push_back(row);
        // A directory goes whole: the other packages it provides go with it,
        // each named.  One that went with an earlier one was named there.
        for (const auto& row : gone) {
            std::vector<Entry> with = change.drop(row.dir);
            if (with.empty()) continue;
            std::string others;
            for (const auto& other : with)
                if (other.name != row.name || other.version != row.version)
                    others += "\n    " + other.name + " " + other.version;
            print("Removed package " + row.name + " " + row.version +
                  (others.empty() ? "" : ", and with it the other packages of its directory:" + others));
            if (ver) print("");
        }
    });
}

std::string link(const StringList& args) {
    if (args.size() == 2 && args[0] == "info") {
        std::string root = Root();
        if (os::pathequal(args[1], root)) {
            std::string tclsh = env::pathto("tclsh");
            return tclsh.empty() ? std::string() : "Shell      " + tclsh;
        }
        return "Repository " + root;
    }
    if (!args.empty() && args[0] == "make") return {};
    plain_error("unknown link command \"" + join(args, " ") + "\"");
}

StringList repos() { return {Root()}; }

std::string getkit(const std::string& name, const std::string& version, const std::string& platform) {
    std::string base = "application-" + name + "-" + version + "-" + platform;
    StringList dirs = env::own_basekit_dirs();
    for (const auto& dir : dirs) {
        for (const auto& file : {base, base + ".exe"}) {
            std::string from = file_join(dir, file);
            if (!is_regular_file(from)) continue;
            std::string kits = env::appdata({"basekits"});
            make_directories(kits);
            copy_file(from, file_join(kits, os::exefile(base)));
            return "Copied " + file + " from " + dir;
        }
    }
    std::string kit = name + " " + version + " " + platform;
    plain_error(
        "tavel has no remote repository to fetch basekits from (there is no teacup), and the "
        "basekit " +
        kit + " is not among tavel's own in " + join(dirs, ", "));
}

}  // namespace repository
