// tavel's basekit: a Tcl (or, with TAVEL_RUNTIME_TK, a Tcl/Tk) interpreter
// that carries its script library, and the application wrapped into it, in a
// ZIP archive appended to its own executable.
//
// At start the executable is mapped into memory and the archive at its end is
// indexed with minizip; a read-only Tcl filesystem serves the archive's
// entries under the executable's own path, so that <exe>/lib/tcl8.6/init.tcl
// is Tcl's library and <exe>/main.tcl the application.  With a main.tcl the
// program runs it with every argument in argv; without one it behaves as
// tclsh (or wish) does.
//
// The same source builds the Linux and the Windows runtimes; what differs
// between them is kept in the blocks marked "Platform:" below: finding and
// mapping the executable, the fields of a stat buffer, the separator of
// module path lists, and the entry point with its console.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#ifdef TAVEL_RUNTIME_TK
#include <tk.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The archive

struct Node {
    bool dir = false;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;
    std::time_t mtime = 0;
    std::uint64_t ino = 0;
    unz64_file_pos pos{};
    std::vector<std::string> children;  // names, for directories
};

struct Archive {
    std::string mount;  // the executable's real path: the archive's root
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    unzFile zip = nullptr;
    Tcl_Mutex lock = nullptr;  // minizip keeps one current entry per handle
    std::unordered_map<std::string, Node> nodes;  // by path below the mount; "" is the root
};

Archive* g_archive = nullptr;

// minizip's file functions over the mapped executable.
struct MemStream {
    const unsigned char* data;
    std::uint64_t size;
    std::uint64_t pos;
};

voidpf MemOpen(voidpf opaque, const void*, int) {
    auto* a = static_cast<Archive*>(opaque);
    return new MemStream{a->data, a->size, 0};
}
uLong MemRead(voidpf, voidpf stream, void* buf, uLong n) {
    auto* s = static_cast<MemStream*>(stream);
    std::uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
    if (n > left) n = static_cast<uLong>(left);
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return n;
}
uLong MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T MemTell(voidpf, voidpf stream) { return static_cast<MemStream*>(stream)->pos; }
long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemStream*>(stream);
    std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : origin == ZLIB_FILEFUNC_SEEK_END ? s->size : 0;
    if (base + offset > s->size) return -1;
    s->pos = base + offset;
    return 0;
}
int MemClose(voidpf, voidpf stream) {
    delete static_cast<MemStream*>(stream);
    return 0;
}
int MemError(voidpf, voidpf) { return 0; }

std::time_t DosTime(uLong dos) {
    std::tm tm{};
    tm.tm_year = static_cast<int>((dos >> 25) & 0x7f) + 80;
    tm.tm_mon = static_cast<int>((dos >> 21) & 0x0f) - 1;
    tm.tm_mday = static_cast<int>((dos >> 16) & 0x1f);
    tm.tm_hour = static_cast<int>((dos >> 11) & 0x1f);
    tm.tm_min = static_cast<int>((dos >> 5) & 0x3f);
    tm.tm_sec = static_cast<int>(dos & 0x1f) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The directory node for `path`, created with its parents as needed.
Node& Dir(Archive& a, const std::string& path, std::time_t mtime) {
    auto it = a.nodes.find(path);
    if (it != a.nodes.end()) return it->second;
    Node node;
    node.dir = true;
    node.mode = 040555;
    node.mtime = mtime;
    node.ino = a.nodes.size() + 1;
    if (!path.empty()) {
        std::size_t slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        Dir(a, parent, mtime).children.push_back(path.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    return a.nodes.emplace(path, std::move(node)).first->second;
}

// True when a name is absolute or has a "." or ".." component.
bool Climbs(const std::string& name) {
    if (name.empty() || name[0] == '/') return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Platform: the executable's bytes, mapped read-only for the life of the
// process.

struct Mapping {
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    std::time_t mtime = 0;
};

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

bool MapFile(const std::string& path, Mapping& m) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    FILETIME written{};
    HANDLE mapping = nullptr;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && GetFileTime(file, nullptr, nullptr, &written))
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);  // the view keeps the mapping
    if (!view) return false;
    m.data = static_cast<const unsigned char*>(view);
    m.size = static_cast<std::uint64_t>(size.QuadPart);
    // 100 ns ticks since 1601 to seconds since 1970.
    std::uint64_t ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    m.mtime = static_cast<std::time_t>(ticks / 10000000 - 11644473600ULL);
    return true;
}

void UnmapFile(const Mapping& m) { UnmapViewOfFile(m.data); }
#else
bool MapFile(const std::string& path, Mapping& m) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    m.data = static_cast<const unsigned char*>(map);
    m.size = static_cast<std::uint64_t>(st.st_size);
    m.mtime = st.st_mtime;
    return true;
}

void UnmapFile(const Mapping& m) { ::munmap(const_cast<unsigned char*>(m.data), static_cast<size_t>(m.size)); }
#endif

// Maps the executable and indexes the archive at its end.  Returns null when
// there is none (a bare runtime before its library is appended).
Archive* OpenArchive(const std::string& exe) {
    Mapping map;
    if (!MapFile(exe, map)) return nullptr;

    auto* a = new Archive;
    a->mount = exe;
    a->data = map.data;
    a->size = map.size;
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = a;
    a->zip = unzOpen2_64(exe.c_str(), &funcs);
    if (!a->zip) {
        UnmapFile(map);
        delete a;
        return nullptr;
    }
    Dir(*a, "", map.mtime);
    for (int rc = unzGoToFirstFile(a->zip); rc == UNZ_OK; rc = unzGoToNextFile(a->zip)) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(a->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        std::string path = name;
        // Names that would climb out of the archive are not served.
        if (Climbs(path)) continue;
        std::time_t mtime = DosTime(info.dosDate);
        bool is_dir = path.back() == '/';
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (path.empty()) continue;
        if (is_dir) {
            Dir(*a, path, mtime);
            continue;
        }
        if (a->nodes.count(path)) continue;
        std::size_t slash = path.rfind('/');
        Node& parent = Dir(*a, slash == std::string::npos ? std::string() : path.substr(0, slash), mtime);
        parent.children.push_back(path.substr(slash == std::string::npos ? 0 : slash + 1));
        Node node;
        node.size = info.uncompressed_size;
        std::uint32_t mode = static_cast<std::uint32_t>(info.external_fa >> 16) & 0777;
        node.mode = 0100000 | (mode ? (mode & 0555) : 0444);
        node.mtime = mtime;
        node.ino = a->nodes.size() + 1;
        unzGetFilePos64(a->zip, &node.pos);
        a->nodes.emplace(path, std::move(node));
    }
    return a;
}

// The entry's bytes, or false when the archive cannot give them.
bool ReadEntry(Archive& a, const Node& node, std::string& out) {
    // Tcl's own mutex: the Windows toolchain's C++ library has none.
    struct Guard {
        Tcl_Mutex* m;
        explicit Guard(Tcl_Mutex* mutex) : m(mutex) { Tcl_MutexLock(m); }
        ~Guard() { Tcl_MutexUnlock(m); }
    } guard(&a.lock);
    unz64_file_pos pos = node.pos;
    if (unzGoToFilePos64(a.zip, &pos) != UNZ_OK || unzOpenCurrentFile(a.zip) != UNZ_OK) return false;
    out.resize(node.size);
    std::uint64_t done = 0;
    while (done < node.size) {
        unsigned chunk = static_cast<unsigned>(std::min<std::uint64_t>(node.size - done, 1u << 30));
        int n = unzReadCurrentFile(a.zip, out.data() + done, chunk);
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    // Closing checks the CRC.
    return unzCloseCurrentFile(a.zip) == UNZ_OK && done == node.size;
}

// The node that a path names, or null when the path lies outside the archive
// or names nothing in it.
const Node* Lookup(Tcl_Obj* path_obj, std::string* rel_out = nullptr) {
    if (!g_archive) return nullptr;
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, path_obj);
    if (!norm) return nullptr;
    int len = 0;
    const char* s = Tcl_GetStringFromObj(norm, &len);
    const std::string& mount = g_archive->mount;
    std::size_t n = static_cast<std::size_t>(len);
    if (n < mount.size() || std::memcmp(s, mount.data(), mount.size()) != 0) return nullptr;
    std::string rel;
    if (n > mount.size()) {
        if (s[mount.size()] != '/') return nullptr;
        rel.assign(s + mount.size() + 1, n - mount.size() - 1);
    }
    if (rel_out) *rel_out = rel;
    auto it = g_archive->nodes.find(rel);
    return it == g_archive->nodes.end() ? nullptr : &it->second;
}

bool InArchive(Tcl_Obj* path_obj) {
    if (!g_archive) return false;
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, path_obj);
    if (!norm) return false;
    int len = 0;
    const char* s = Tcl_GetStringFromObj(norm, &len);
    const std::string& mount = g_archive->mount;
    std::size_t n = static_cast<std::size_t>(len);
    return n >= mount.size() && std::memcmp(s, mount.data(), mount.size()) == 0 &&
           (n == mount.size() || s[mount.size()] == '/');
}

// ---------------------------------------------------------------------------
// Channels over an entry's bytes

struct MemChannel {
    std::string data;
    std::uint64_t pos = 0;
};

int ChanClose(ClientData cd, Tcl_Interp*) {
    delete static_cast<MemChannel*>(cd);
    return 0;
}

int ChanInput(ClientData cd, char* buf, int want, int* err) {
    auto* c = static_cast<MemChannel*>(cd);
    std::uint64_t left = c->pos < c->data.size() ? c->data.size() - c->pos : 0;
    int n = static_cast<int>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(want)));
    std::memcpy(buf, c->data.data() + c->pos, static_cast<size_t>(n));
    c->pos += static_cast<std::uint64_t>(n);
    *err = 0;
    return n;
}

int ChanOutput(ClientData, const char*, int, int* err) {
    *err = EROFS;
    return -1;
}

Tcl_WideInt ChanWideSeek(ClientData cd, Tcl_WideInt offset, int mode, int* err) {
    auto* c = static_cast<MemChannel*>(cd);
    Tcl_WideInt base = mode == SEEK_CUR ? static_cast<Tcl_WideInt>(c->pos)
                       : mode == SEEK_END ? static_cast<Tcl_WideInt>(c->data.size())
                                          : 0;
    Tcl_WideInt target = base + offset;
    if (target < 0) {
        *err = EINVAL;
        return -1;
    }
    c->pos = static_cast<std::uint64_t>(target);
    return target;
}

int ChanSeek(ClientData cd, long offset, int mode, int* err) {
    Tcl_WideInt r = ChanWideSeek(cd, offset, mode, err);
    if (r > INT_MAX) {
        *err = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(r);
}

void ChanWatch(ClientData, int) {}

int ChanHandle(ClientData, int, ClientData*) { return TCL_ERROR; }

Tcl_ChannelType g_channel_type = {
    "zipentry",           TCL_CHANNEL_VERSION_5, ChanClose, ChanInput, ChanOutput, ChanSeek, nullptr, nullptr,
    ChanWatch,            ChanHandle,            nullptr,   nullptr,   nullptr,    nullptr,  ChanWideSeek,
    nullptr,              nullptr,
};

// ---------------------------------------------------------------------------
// The filesystem

int FsPathIn(Tcl_Obj* path, ClientData* cd) {
    if (!InArchive(path)) return -1;
    *cd = nullptr;
    return TCL_OK;
}

Tcl_Obj* FsPathType(Tcl_Obj*) { return Tcl_NewStringObj("zip", -1); }

void FillStat(const Node& node, Tcl_StatBuf* buf) {
    std::memset(buf, 0, sizeof *buf);
    buf->st_mode = node.mode;
    buf->st_size = static_cast<off_t>(node.size);
    buf->st_mtime = buf->st_atime = buf->st_ctime = node.mtime;
    buf->st_nlink = node.dir ? 2 : 1;
    // Platform: Windows keeps no owners or blocks, and a short inode number.
#ifdef _WIN32
    buf->st_ino = static_cast<decltype(buf->st_ino)>(node.ino);
#else
    buf->st_ino = node.ino;
    buf->st_uid = ::getuid();
    buf->st_gid = ::getgid();
    buf->st_blksize = 4096;
    buf->st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
#endif
}

int FsStat(Tcl_Obj* path, Tcl_StatBuf* buf) {
    const Node* node = Lookup(path);
    if (!node) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    FillStat(*node, buf);
    return 0;
}

int FsAccess(Tcl_Obj* path, int mode) {
    const Node* node = Lookup(path);
    if (!node) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    if (mode & W_OK) {
        Tcl_SetErrno(EROFS);
        return -1;
    }
    if ((mode & X_OK) && !(node->mode & 0111)) {
        Tcl_SetErrno(EACCES);
        return -1;
    }
    return 0;
}

Tcl_Channel FsOpen(Tcl_Interp* interp, Tcl_Obj* path, int mode, int) {
    const Node* node = Lookup(path);
    int err = 0;
    std::string data;
    if (mode & (O_WRONLY | O_RDWR | O_CREAT | O_APPEND | O_TRUNC))
        err = EROFS;
    else if (!node)
        err = ENOENT;
    else if (node->dir)
        err = EISDIR;
    else if (!ReadEntry(*g_archive, *node, data))
        err = EIO;
    if (err) {
        Tcl_SetErrno(err);
        if (interp) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path),
                                                   Tcl_ErrnoMsg(err)));
        }
        return nullptr;
    }
    auto* c = new MemChannel{std::move(data), 0};
    char name[40];
    std::snprintf(name, sizeof name, "zipfile%p", static_cast<void*>(c));
    return Tcl_CreateChannel(&g_channel_type, name, c, TCL_READABLE);
}

bool TypeMatches(const Node& node, const std::string& name, Tcl_GlobTypeData* types) {
    if (!types) return true;
    if (types->perm & TCL_GLOB_PERM_W) return false;
    if ((types->perm & TCL_GLOB_PERM_X) && !(node.mode & 0111)) return false;
    if ((types->perm & TCL_GLOB_PERM_HIDDEN) && (name.empty() || name[0] != '.')) return false;
    if (types->type == 0) return true;
    return (node.dir && (types->type & TCL_GLOB_TYPE_DIR)) || (!node.dir && (types->type & TCL_GLOB_TYPE_FILE));
}

int FsMatch(Tcl_Interp*, Tcl_Obj* result, Tcl_Obj* path, const char* pattern, Tcl_GlobTypeData* types) {
    // Mount points inside the archive: there are none.
    if (types && (types->type & TCL_GLOB_TYPE_MOUNT)) return TCL_OK;
    std::string rel;
    const Node* node = Lookup(path, &rel);
    if (!node) return TCL_OK;
    if (!pattern) {
        std::size_t slash = rel.rfind('/');
        std::string tail = slash == std::string::npos ? rel : rel.substr(slash + 1);
        if (TypeMatches(*node, tail, types)) Tcl_ListObjAppendElement(nullptr, result, path);
        return TCL_OK;
    }
    if (!node->dir) return TCL_OK;
    bool hidden_ok = pattern[0] == '.' || (types && (types->perm & TCL_GLOB_PERM_HIDDEN));
    for (const auto& name : node->children) {
        if (name[0] == '.' && !hidden_ok) continue;
        if (!Tcl_StringCaseMatch(name.c_str(), pattern, 0)) continue;
        auto it = g_archive->nodes.find(rel.empty() ? name : rel + "/" + name);
        if (it == g_archive->nodes.end() || !TypeMatches(it->second, name, types)) continue;
        Tcl_Obj* tail = Tcl_NewStringObj(name.c_str(), static_cast<int>(name.size()));
        Tcl_IncrRefCount(tail);
        Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(path, 1, &tail));
        Tcl_DecrRefCount(tail);
    }
    return TCL_OK;
}

int FsReadOnly(Tcl_Obj*) {
    Tcl_SetErrno(EROFS);
    return -1;
}

int FsReadOnly2(Tcl_Obj*, Tcl_Obj*) {
    Tcl_SetErrno(EROFS);
    return -1;
}

int FsRemoveDir(Tcl_Obj*, int, Tcl_Obj** error) {
    *error = nullptr;
    Tcl_SetErrno(EROFS);
    return -1;
}

int FsUtime(Tcl_Obj*, struct utimbuf*) {
    Tcl_SetErrno(EROFS);
    return -1;
}

int FsChdir(Tcl_Obj* path) {
    const Node* node = Lookup(path);
    if (!node || !node->dir) {
        Tcl_SetErrno(node ? ENOTDIR : ENOENT);
        return -1;
    }
    return 0;
}

Tcl_Filesystem g_filesystem = {
    "zip",
    sizeof(Tcl_Filesystem),
    TCL_FILESYSTEM_VERSION_1,
    FsPathIn,
    nullptr,  // dupInternalRep: no internal representation
    nullptr,  // freeInternalRep
    nullptr,  // internalToNormalized
    nullptr,  // createInternalRep
    nullptr,  // normalizePath: the native filesystem's rules hold
    FsPathType,
    nullptr,  // separator: "/"
    FsStat,
    FsAccess,
    FsOpen,
    FsMatch,
    FsUtime,
    nullptr,  // link
    nullptr,  // listVolumes
    nullptr,  // fileAttrStrings
    nullptr,  // fileAttrsGet
    nullptr,  // fileAttrsSet
    FsReadOnly,
    FsRemoveDir,
    FsReadOnly,
    nullptr,  // copyFile: Tcl copies through channels
    FsReadOnly2,
    nullptr,  // copyDirectory
    FsStat,   // lstat: there are no links
    nullptr,  // loadFile: Tcl copies the library out and loads the copy
    nullptr,  // getCwd
    FsChdir,
};

// ---------------------------------------------------------------------------
// Start-up

bool HasEntry(const char* rel) { return g_archive && g_archive->nodes.count(rel) != 0; }

// Quotes `value` as one Tcl word.
std::string TclWord(const std::string& value) {
    const char* words[] = {value.c_str()};
    char* merged = Tcl_Merge(1, words);
    std::string word = merged;
    Tcl_Free(merged);
    return word;
}

// Tcl_Init runs this in every interpreter it initialises: the program's own
// and every one that `interp create` makes.  It defines tclInit, which Tcl
// then calls instead of searching the machine for a library: Tcl's library
// is the archive's, and only the archive's packages and modules, and those
// that TCLLIBPATH and TCL8_6_TM_PATH name, are seen.  An application must not
// pick up whatever the machine it runs on happens to have installed, nor
// module roots that a distribution wrote into tm.tcl.  Safe interpreters made
// by the safe base take their paths from the interpreter that makes them.
const char* const k_init_script = R"(
proc tclInit {} {
    rename tclInit {}
    global tcl_library env
    uplevel #0 [list source [file join $tcl_library init.tcl]]
    set mount [file dirname [file dirname $tcl_library]]
    set keep {}
    if {[info exists env(TCLLIBPATH)]} { set keep $env(TCLLIBPATH) }
    set ::auto_path [lmap dir $::auto_path {
        if {$dir ni $keep && [string first $mount/ $dir/] != 0} continue
        set dir
    }]
    set keep {}
    if {[info exists env(TCL8_6_TM_PATH)]} {
        set keep [split $env(TCL8_6_TM_PATH) [expr {$::tcl_platform(platform) eq "windows" ? ";" : ":"}]]
    }
    foreach dir [::tcl::tm::path list] {
        if {$dir ni $keep && [string first $mount/ $dir/] != 0} { ::tcl::tm::path remove $dir }
    }
    # Tcl's own modules, and those of the application, where the wrapper
    # puts them.
    ::tcl::tm::path add [file join $tcl_library tcl8]
    if {[file isdirectory [file join $mount modules]]} { ::tcl::tm::path add [file join $mount modules] }
)"
#ifdef TAVEL_RUNTIME_TK
                                 R"(
    # Tk is linked in: any interpreter may load it.
    package ifneeded Tk )" TK_PATCH_LEVEL R"( {load {} Tk}
)"
#endif
                                 R"(}
)";

#ifdef _WIN32
// Platform: Tcl's registry and dde packages are linked in; they load when a
// script requires them.
extern "C" {
Tcl_PackageInitProc Registry_Init;
Tcl_PackageInitProc Dde_Init;
Tcl_PackageInitProc Dde_SafeInit;
}

const char* const k_static_packages =
    "package ifneeded registry " TAVEL_RUNTIME_REGISTRY_VERSION " {load {} registry}\n"
    "package ifneeded dde " TAVEL_RUNTIME_DDE_VERSION " {load {} dde}\n";
#endif

std::string PreInitScript() {
    std::string script = "set tcl_library " + TclWord(g_archive->mount + "/lib/tcl8.6") + "\nset tcl_pkgPath {}\n";
#ifdef TAVEL_RUNTIME_TK
    if (HasEntry("lib/tk8.6/tk.tcl")) script += "set tk_library " + TclWord(g_archive->mount + "/lib/tk8.6") + "\n";
#endif
#ifdef _WIN32
    script += k_static_packages;
#endif
    return script + k_init_script;
}

int AppInit(Tcl_Interp* interp) {
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;
#ifdef TAVEL_RUNTIME_TK
    // When there is no display the error stands, and the application's own
    // "package require Tk" tries again and fails with the same reason, as
    // in wish.
    if (Tk_Init(interp) != TCL_OK) return TCL_ERROR;
    Tcl_StaticPackage(interp, "Tk", Tk_Init, Tk_SafeInit);
#ifdef _WIN32
    // Platform: a GUI program started without a console of its own (from
    // Explorer) writes its standard output into Tk's console window, which
    // `console show` brings up, as wish does.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) &&
        Tk_CreateConsoleWindow(interp) != TCL_OK)
        return TCL_ERROR;
#endif
#endif
    return TCL_OK;
}

// Platform: the path of the running executable, in the form that the paths
// Tcl hands the filesystem take.
#ifdef _WIN32
// Tcl's normal form: forward slashes and the real case of every component.
std::string ExecutablePath() {
    Tcl_Obj* name = Tcl_NewStringObj(Tcl_GetNameOfExecutable(), -1);
    Tcl_IncrRefCount(name);
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, name);
    std::string path = norm ? Tcl_GetString(norm) : "";
    Tcl_DecrRefCount(name);
    return path;
}
#else
// The kernel's name for the running file, which has every link resolved, as
// Tcl's normalised paths do.
std::string ExecutablePath() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}
#endif

}  // namespace

// Tcl's hook for embedders; not in the public headers.
extern "C" const char* TclSetPreInitScript(const char* script);

namespace {

// Serves the archive appended to the executable and makes Tcl take its
// libraries, and the application, from there.
void Start(const char* argv0) {
    Tcl_FindExecutable(argv0);
    std::string exe = ExecutablePath();
    if (!exe.empty()) g_archive = OpenArchive(exe);
#ifdef _WIN32
    Tcl_StaticPackage(nullptr, "registry", Registry_Init, nullptr);
    Tcl_StaticPackage(nullptr, "dde", Dde_Init, Dde_SafeInit);
#endif
#ifdef TAVEL_RUNTIME_TK
    // Known to every interpreter, also before the first Tk_Init succeeds.
    Tcl_StaticPackage(nullptr, "Tk", Tk_Init, Tk_SafeInit);
#endif
    if (g_archive) {
        Tcl_FSRegister(nullptr, &g_filesystem);
        if (HasEntry("lib/tcl8.6/encoding")) {
            // Encodings other than the built-in ones come from the archive.
            Tcl_Obj* dirs = Tcl_NewListObj(0, nullptr);
            std::string enc = g_archive->mount + "/lib/tcl8.6/encoding";
            Tcl_ListObjAppendElement(nullptr, dirs, Tcl_NewStringObj(enc.c_str(), -1));
            Tcl_SetEncodingSearchPath(dirs);
            Tcl_DString ds;
            Tcl_SetSystemEncoding(nullptr, Tcl_GetEncodingNameFromEnvironment(&ds));
            Tcl_DStringFree(&ds);
        }
        if (HasEntry("lib/tcl8.6/init.tcl")) {
            static const std::string pre_init = PreInitScript();
            TclSetPreInitScript(pre_init.c_str());
        }
        if (HasEntry("main.tcl")) {
            std::string main_script = g_archive->mount + "/main.tcl";
            Tcl_SetStartupScript(Tcl_NewStringObj(main_script.c_str(), -1), nullptr);
        }
    }
}

}  // namespace

// Platform: the entry points.  On Windows the arguments come as UTF-16, so
// that every character reaches argv; the Tk runtime is a GUI program, which
// opens no console window of its own.
#if defined(_WIN32) && defined(TAVEL_RUNTIME_TK)
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Start(nullptr);
    Tk_Main(__argc, __wargv, AppInit);
    return 0;
}
#elif defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    Start(nullptr);
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
#else
int main(int argc, char** argv) {
    Start(argv[0]);
#ifdef TAVEL_RUNTIME_TK
    Tk_Main(argc, argv, AppInit);
#else
    Tcl_Main(argc, argv, AppInit);
#endif
    return 0;
}
#endif
