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
#include "app/settings/config.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/platform.hpp"
#include "support/tcl.hpp"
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

std::string Root() { return path(); }

bool Satisfies(const std::string& version, const std::string& ver) {
    if (ver.empty()) return true;
    try {
        return tcl::vsatisfies(version, {ver});
    } catch (const Error&) {
        return false;
    }
}

bool IsVersion(const std::string& version) {
    try {
        tcl::vcompare(version, version);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// A directory name of the repository: one plain component, never hidden.
bool PlainName(const std::string& dir) {
    return !dir.empty() && dir[0] != '.' && dir.find('/') == std::string::npos && dir.find('\0') == std::string::npos;
}

bool Inside(const std::string& path, const std::string& dir) { return path == dir || starts_with(path, dir + "/"); }

// "<name>-<version>" as a directory name that every system takes.
std::string DirName(const std::string& name, const std::string& version) {
    std::string dir;
    for (char c : name.substr(0, 200) + "-" + version.substr(0, 50)) {
        bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' || c == '-';
        dir += plain ? c : '_';
    }
    if (dir[0] == '.') dir[0] = '_';
    return dir;
}

// Every row of the index that reads as one, whether its directory is there or not.
std::vector<Entry> ReadIndex(const std::string& root) {
    std::vector<Entry> rows;
    std::string text;
    try {
        text = readfile(file_join(root, k_index));
    } catch (const Error&) {
        return rows;
    }
    for (const auto& line : split(text, '\n')) {
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        StringList words;
        try {
            words = tcl::split(line);
        } catch (const Error&) {
            continue;
        }
        if (words.size() != 5 || !PlainName(words[4])) continue;
        rows.push_back(Entry{words[0], words[1], words[2], words[3], words[4]});
    }
    return rows;
}

std::vector<Entry> Live(const std::string& root, const std::vector<Entry>& rows) {
    std::vector<Entry> live;
    for (const auto& row : rows)
        if (is_directory(file_join(root, row.dir))) live.push_back(row);
    return live;
}

void SortRows(std::vector<Entry>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
        if (a.name != b.name) {
            StringList pair{a.name, b.name};
            tcl::dictionary_sort(pair);
            return pair[0] == a.name;
        }
        try {
            return tcl::vcompare(a.version, b.version) < 0;
        } catch (const Error&) {
            return a.version < b.version;
        }
    });
}

void WriteIndex(const std::string& root, std::vector<Entry> rows) {
    SortRows(rows);
    std::string text = k_index_head;
    for (const auto& r : rows) text += tcl::merge({r.entity, r.name, r.version, r.platform, r.dir}) + "\n";
    // The index is the repository's own file: a link standing there is not written through.
    WriteConfinement confined(root, "tavel's own teapot");
    writefile(file_join(root, k_index), text);
}

// Makes the repository at `root` when it is missing.  The index is written
// under the lock, so that an empty one never replaces what another run
// installed meanwhile.
void Ensure(const std::string& root) {
    make_directories(root);
    FileLock lock(file_join(root, k_lock), true);
    if (!file_exists(file_join(root, k_index))) WriteIndex(root, {});
}

// The package path of a Tcl shell holds shared libraries only for binary packages.
std::string PlatformOf(const std::vector<std::string>& files) {
    for (const auto& rel : files) {
        std::string ext = file_extension(rel);
        if (ext == ".so" || ext == ".dll" || ext == ".dylib") return platform::identify();
    }
    return "tcl";
}

// A version made ready inside the change's staging directory.
struct Staged {
    Entry entry;          // dir: its name inside the staging directory
    std::string from;     // where it came from, for the report
};

// One change of the repository: holds its lock while it lives, sweeps what
// killed runs left, and stages new versions in a hidden directory that goes
// with it.
class Change {
public:
    explicit Change(const std::string& root) : root_(root) {
        make_directories(root_);
        lock_.emplace(file_join(root_, k_lock), true);
        if (!file_exists(file_join(root_, k_index))) WriteIndex(root_, {});
        // Every run that changes the repository holds the lock, so what is
        // hidden here now belongs to runs that are gone.
        for (const auto& left : tcl::glob(root_, {".install-*", ".remove-*"}, "d")) remove_tree(left);
        std::vector<Entry> all = ReadIndex(root_);
        rows_ = Live(root_, all);
        if (rows_.size() != all.size()) WriteIndex(root_, rows_);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    std::vector<Entry>& rows() { return rows_; }
    const std::string& root() const { return root_; }

    // A fresh hidden directory inside the repository, gone with the change.
    std::string scratch(const std::string& kind) { return scratch_.emplace_back("." + kind, root_).path(); }
    std::string stage() {
        if (stage_.empty()) stage_ = scratch("install");
        return stage_;
    }

    // The directory name for `name` `version`: that of an installed copy of
    // the same version, else a free one.
    std::string place_for(const std::string& name, const std::string& version) {
        for (const auto& row : rows_)
            if (row.name == name && row.version == version) return row.dir;
        std::string base = DirName(name, version);
        for (int n = 1;; ++n) {
            std::string dir = n == 1 ? base : base + "-" + std::to_string(n);
            struct stat st {};
            bool taken = ::lstat(file_join(root_, dir).c_str(), &st) == 0;
            for (const auto& row : rows_) taken = taken || row.dir == dir;
            if (!taken) return dir;
        }
    }

    // Puts the staged versions into place: the index first, then one rename
    // each, so that a version is never seen half there.
    void commit(const std::vector<Staged>& staged) {
        std::vector<std::pair<std::string, std::string>> moves;
        for (const auto& s : staged) {
            std::string dir = place_for(s.entry.name, s.entry.version);
            Entry row = s.entry;
            row.dir = dir;
            std::erase_if(rows_, [&](const Entry& r) { return r.name == row.name && r.version == row.version; });
            rows_.push_back(row);
            moves.emplace_back(file_join(stage(), s.entry.dir), file_join(root_, dir));
        }
        WriteIndex(root_, rows_);
        for (const auto& [from, to] : moves) Place(from, to);
    }

    // Takes the rows out of the index, their directories out of the way first.
    void drop(const std::vector<Entry>& gone) {
        std::string bin = scratch("remove");
        for (const auto& row : gone) {
            std::string from = file_join(root_, row.dir);
            if (::rename(from.c_str(), file_join(bin, row.dir).c_str()) != 0 && errno != ENOENT) {
                std::vector<std::string> code = posix_code(errno);
                throw Error(code, "error deleting \"" + from + "\": " + code[2]);
            }
            std::erase_if(rows_, [&](const Entry& r) { return r.dir == row.dir; });
        }
        WriteIndex(root_, rows_);
    }

private:
    static void Place(const std::string& from, const std::string& to) {
        struct stat st {};
        bool replacing = ::lstat(to.c_str(), &st) == 0;
        int rc = replacing ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE)
                           : ::rename(from.c_str(), to.c_str());
        if (rc != 0) {
            std::vector<std::string> code = posix_code(errno);
            throw Error(code, "error renaming \"" + from + "\" to \"" + to + "\": " + code[2]);
        }
        // The earlier copy now stands where the new one was staged, and goes with the stage.
    }

    std::string root_;
    std::optional<FileLock> lock_;
    std::vector<Entry> rows_;
    std::string stage_;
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
    if (p.module) {
        std::string file = file_tail(p.path);
        copy_file(p.path, file_join(target, file));
        // The module handler's own script: the module need not provide itself.
        std::string key = tcl::merge({p.name, p.version});
        writefile(file_join(target, "pkgIndex.tcl"),
                  "# Written by tavel for the Tcl module " + tcl::element(file) + "\n"
                  "package ifneeded " + key + " \"[list package provide " + key +
                      "];[list source -encoding utf-8 [file join $dir " + tcl::element(file) + "]]\"\n");
        files.push_back(file);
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
    return Staged{Entry{"package", p.name, p.version, PlatformOf(files), dir}, p.path};
}

// The checks of a name in an archive: one relative path below the top folder,
// without empty, "." or ".." parts.
bool SafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    StringList parts = split(name, '/');
    if (!parts.empty() && parts.back().empty()) parts.pop_back();  // a folder's entry
    for (const auto& part : parts)
        if (part.empty() || part == "." || part == "..") return false;
    return !parts.empty();
}

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    fatal("Cannot install \"" + file + "\": " + reason);
}

struct Checked {
    Archive archive;
    std::vector<std::size_t> order;  // the entries to extract
};

Checked CheckArchive(zip::Reader& zip, const std::string& file) {
    const auto& entries = zip.entries();
    if (entries.empty()) Refuse(file, "the archive is empty.");
    if (entries.size() > k_max_entries) Refuse(file, "it holds more than " + std::to_string(k_max_entries) + " entries.");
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
    for (const auto& line : split(zip.read(*teapot_txt, 65536), '\n')) {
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
    if (!IsVersion(a.version)) Refuse(file, "its teapot.txt gives \"" + a.version + "\" as the version.");
    if (top != a.name + "-" + a.version)
        Refuse(file, "its teapot.txt names the package " + a.name + " " + a.version + ", but its folder is \"" + top +
                         "\".");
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
        std::string to = file_join(target, e.name.substr(checked.archive.top.size() + 1));
        make_directories(file_dirname(to));
        unsigned mode = e.mode & 0777 ? (e.mode & 0777) | 0400 : 0644;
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

// Checks with the Tcl shell that each staged copy's pkgIndex.tcl declares
// its version there, where it will be found.  `what` names the install in
// the message of a check that fails.
void CheckStaged(Change& change, const std::vector<Staged>& staged, const std::string& what) {
    std::string tclsh = env::pathto("tclsh");
    if (tclsh.empty() || staged.empty()) return;
    std::vector<pkgsearch::Declared> items;
    for (const auto& s : staged)
        items.push_back({file_join(change.stage(), s.entry.dir), s.entry.name, s.entry.version});
    StringList why;
    std::vector<bool> ok = fatal_on({pkgsearch::k_failed}, "Cannot install " + what + ": ",
                                    [&] { return pkgsearch::declares(tclsh, items, &why); });
    for (std::size_t i = 0; i < staged.size(); ++i) {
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

// The best archive in the source directories for `pkg` `ver`.
struct Found {
    std::string file;
    Archive archive;
};
std::optional<Found> FindArchive(const StringList& dirs, const std::string& pkg, const std::string& ver) {
    std::optional<Found> best;
    for (const auto& dir : dirs) {
        StringList files = tcl::glob(dir, {"package-*.zip"}, "f");
        tcl::dictionary_sort(files);
        for (const auto& file : files) {
            Archive a;
            try {
                a = check_archive(file);
            } catch (const Error&) {
                continue;  // not a package archive tavel can install
            }
            if (a.name != pkg || !Satisfies(a.version, ver)) continue;
            if (!best || tcl::vcompare(a.version, best->archive.version) > 0) best = Found{file, a};
        }
    }
    return best;
}

[[noreturn]] void NotFound(const std::string& ref, const StringList& looked) {
    // Of the shell's many module paths, those that exist say enough.
    std::string places;
    for (const auto& dir : looked)
        if (is_directory(dir)) places += "\n    " + dir;
    fatal("Cannot install package \"" + ref + "\": tavel found it nowhere.\n"
          "It looked for a package archive (package-*.zip) or a package directory in" + places + "\n"
          "To make it available, install the Debian package that carries it (most Tcl\n"
          "packages come with tcllib or tklib: sudo apt-get install tcllib tklib), or put\n"
          "its archive or directory into a directory named in the configuration\n"
          "parameter " + std::string(config::k_package_sources) + " (see 'tavel help config').");
}

// Stages every package that the search found for one required package and
// that the repository lacks.
void StageFound(Change& change, const pkgsearch::Lookup& lookup, const StringList& system,
                std::vector<Staged>& staged) {
    if (lookup.placeless)
        fatal("Cannot install package \"" + lookup.ref +
              "\": the Tcl shell knows it, but from no directory or module file that could be copied.");
    for (std::size_t i = 0; i < lookup.packages.size(); ++i) {
        const pkgsearch::Package& p = lookup.packages[i];
        bool wanted = i == 0;
        if (Inside(p.path, change.stage()) || Inside(p.path, change.root())) continue;  // there already
        if (p.own && !wanted) continue;  // every Tcl shell has it
        bool have = false;
        for (const auto& row : change.rows()) have = have || (row.name == p.name && row.version == p.version);
        for (const auto& s : staged) have = have || (s.entry.name == p.name && s.entry.version == p.version);
        if (have) continue;
        if (!p.module && contains(system, p.path))
            fatal("Cannot install package " + p.name + " " + p.version + ": its pkgIndex.tcl lies in " + p.path +
                  ",\na directory of the Tcl shell's package path itself, which cannot be copied as one package.");
        staged.push_back(StagePackage(change, p));
    }
}

std::string Field(const dictable::Row& row, const std::string& key) { return dictable::value(row, key); }

}  // namespace

std::string path() { return os::normalize(env::appdata({"teapot"})); }

std::vector<Entry> entries(const std::string& root) { return Live(root, ReadIndex(root)); }

StringList sources() {
    StringList dirs;
    try {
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
    if (normal != Root())
        throw Error(tier::k_none, "tavel's built-in package manager keeps its packages in " + Root() + " only");
    return normal;
}

std::string create(const std::string& path) {
    Ensure(os::normalize(path));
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
            throw Error(tier::k_none, "unknown option \"" + opt + "\" of list");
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
            if (!all_platforms && plat != platform::identify()) continue;
            add("application", Field(record, "name"), Field(record, "version"), plat);
        }
    }
    return rows;
}

std::string install(const std::string& pkg, const std::string& ver) {
    Change change(Root());
    for (const auto& row : change.rows())
        if (row.name == pkg && Satisfies(row.version, ver)) return {};
    StringList srcs = sources();
    std::vector<Staged> staged;
    std::string ref = ver.empty() ? pkg : pkg + " " + ver;
    const std::string asked = "package \"" + ref + "\"";
    StringList first{change.root()};
    if (std::optional<Found> archive = FindArchive(srcs, pkg, ver)) {
        std::unique_ptr<zip::Reader> zip = Open(archive->file);
        Checked checked = CheckArchive(*zip, archive->file);
        std::string dir = DirName(checked.archive.name, checked.archive.version);
        Extract(*zip, archive->file, checked, file_join(change.stage(), dir));
        staged.push_back(Staged{Entry{"package", checked.archive.name, checked.archive.version,
                                      checked.archive.platform, dir}, archive->file});
        // What it needs comes from wherever the shell finds it, this copy first.
        first.insert(first.begin(), change.stage());
        ref = pkg + " " + checked.archive.version + "-" + checked.archive.version;
    }
    ladd(first, srcs);
    std::string tclsh = env::pathto("tclsh", staged.empty());
    if (!tclsh.empty()) {
        StringList system;
        std::vector<pkgsearch::Lookup> found = fatal_on({pkgsearch::k_failed}, "Cannot install " + asked + ": ",
                                                        [&] { return pkgsearch::find(tclsh, first, {ref}, &system); });
        if (found.front().missing) NotFound(ref, found.front().looked);
        // Why loading it failed, as the build log says it.
        for (const auto& note : found.front().notes) print("Note: " + note);
        StageFound(change, found.front(), system, staged);
    }
    CheckStaged(change, staged, asked);
    change.commit(staged);
    return Report(staged);
}

std::string installfile(const std::string& file) {
    std::unique_ptr<zip::Reader> zip = Open(file);
    Checked checked = CheckArchive(*zip, file);
    const Archive& a = checked.archive;
    Change change(Root());
    std::string dir = DirName(a.name, a.version);
    Extract(*zip, file, checked, file_join(change.stage(), dir));
    std::vector<Staged> staged{Staged{Entry{"package", a.name, a.version, a.platform, dir}, file}};
    CheckStaged(change, staged, "\"" + file + "\"");
    change.commit(staged);
    return "Installed package " + a.name + " " + a.version;
}

void remove(const std::string& pkg, const std::optional<std::string>& ver) {
    if (!is_directory(Root())) return;
    Change change(Root());
    std::vector<Entry> gone;
    for (const auto& row : change.rows())
        if (row.name == pkg && (!ver || Satisfies(row.version, *ver))) gone.push_back(row);
    for (const auto& row : gone) {
        change.drop({row});
        print("Removed package " + row.name + " " + row.version);
        if (ver) print("");
    }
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
    throw Error(tier::k_none, "unknown link command \"" + join(args, " ") + "\"");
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
    throw Error(tier::k_none, "tavel has no remote repository to fetch basekits from (there is no teacup), and the "
                              "basekit " + kit + " is not among tavel's own in " + join(dirs, ", "));
}

}  // namespace repository
