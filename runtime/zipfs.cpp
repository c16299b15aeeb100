/*
 * Serves the ZIP archive at the end of an executable as a read-only Tcl filesystem under that
 * executable's own path. mount maps the file, has archive::open index it and, when the archive is
 * whole, keeps the index in g_mount and registers the handler table with Tcl. From then on Tcl
 * asks FsPathIn whether a path belongs here, and stat, access, open and glob requests turn it into
 * an index key through Lookup. An opened entry is inflated whole into a MemChannel, which serves
 * reads and seeks from memory. Until mount succeeds, root gives an empty string and has gives
 * false.
 */
#include "zipfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#if TCL_MAJOR_VERSION < 9
// Before Tcl 9, Tcl_GetStringFromObj stores the length through an int pointer, so the variable
// handed to it must be an int there.
typedef int Tcl_Size;
#endif

namespace zipfs {

namespace {

// What is mounted: the archive and the real path it is served under.
struct Mount {
    // Compared byte for byte with the paths that Tcl normalises, so it must be in that same form,
    // links resolved.
    std::string root;
    // Holds pointers into the mapped file and not a copy, so the mapping has to outlive it.
    std::unique_ptr<archive::Archive> archive;
};

// Null until mount finds a whole archive, and not freed afterwards: the handlers read it for as
// long as Tcl runs.
Mount* g_mount = nullptr;

// ---------------------------------------------------------------------------
// Platform: the executable's bytes, mapped read-only for the life of the
// process.

struct Mapping {
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    // Passed to archive::open, which gives it to directories that only the entries' names imply.
    std::time_t mtime = 0;
};

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    // The first call only counts the UTF-16 units, the second fills the string. As the length is
    // passed explicitly, no terminator is counted; c_str() supplies it.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

bool MapFile(const std::string& path, Mapping& m) {
    // Writing is left out of the share mode, so the open fails while another handle has the file
    // open for writing.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    FILETIME written{};
    HANDLE mapping = nullptr;
    // An empty file cannot be mapped, hence the size test; mapping stays null when any of the
    // three conditions fails, and the file handle is closed either way.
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
    // mmap refuses a length of zero, so an empty file counts as one that cannot be mapped.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    // The mapping stays valid after the descriptor is closed.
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

// The node that a path names, or null when the path lies outside the archive
// or names nothing in it.
const archive::Node* Lookup(Tcl_Obj* path_obj, std::string* rel_out = nullptr) {
    if (!g_mount) return nullptr;
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, path_obj);
    if (!norm) return nullptr;
    Tcl_Size len = 0;
    const char* s = Tcl_GetStringFromObj(norm, &len);
    const std::string& mount = g_mount->root;
    std::size_t n = static_cast<std::size_t>(len);
    if (n < mount.size() || std::memcmp(s, mount.data(), mount.size()) != 0) return nullptr;
    std::string rel;
    if (n > mount.size()) {
        // Without this test a neighbour that merely shares the prefix, such as /opt/apple beside
        // /opt/app, would be taken for a path inside.
        if (s[mount.size()] != '/') return nullptr;
        rel.assign(s + mount.size() + 1, n - mount.size() - 1);
    }
    if (rel_out) *rel_out = rel;
    auto it = g_mount->archive->nodes.find(rel);
    return it == g_mount->archive->nodes.end() ? nullptr : &it->second;
}

// Makes the same prefix test as Lookup but does not ask whether the node exists: a missing name
// below the root still belongs to this filesystem, and FsStat or FsOpen then reports ENOENT for
// it.
bool InArchive(Tcl_Obj* path_obj) {
    if (!g_mount) return false;
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, path_obj);
    if (!norm) return false;
    Tcl_Size len = 0;
    const char* s = Tcl_GetStringFromObj(norm, &len);
    const std::string& mount = g_mount->root;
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

// Frees the MemChannel that FsOpen allocated; nothing may use the pointer after this.
int ChanClose(ClientData cd, Tcl_Interp*) {
    delete static_cast<MemChannel*>(cd);
    return 0;
}

#if TCL_MAJOR_VERSION >= 9
// Tcl 9 closes through close2Proc only; the channel is read-only, so there is
// no half to close.
int ChanClose2(ClientData cd, Tcl_Interp* interp, int flags) {
    if (flags & (TCL_CLOSE_READ | TCL_CLOSE_WRITE)) return EINVAL;
    return ChanClose(cd, interp);
}
#endif

int ChanInput(ClientData cd, char* buf, int want, int* err) {
    auto* c = static_cast<MemChannel*>(cd);
    // A seek may have left the position beyond the end; that counts as nothing left. With 10
    // bytes, position 8 and want 4, left is 2, so 2 bytes are copied, and the next call returns 0,
    // the end of the file.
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

// Any mode other than SEEK_CUR and SEEK_END counts from the start. In an entry of 100 bytes,
// offset -10 with SEEK_END gives 90. A target past the end is accepted, but a negative one fails
// and leaves the position as it was.
Tcl_WideInt ChanWideSeek(ClientData cd, Tcl_WideInt offset, int mode, int* err) {
    auto* c = static_cast<MemChannel*>(cd);
    Tcl_WideInt base = mode == SEEK_CUR   ? static_cast<Tcl_WideInt>(c->pos)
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

#if TCL_MAJOR_VERSION < 9
// The older seek entry returns an int, so a larger position is reported as EOVERFLOW; a -1 from
// ChanWideSeek passes through with its error code.
int ChanSeek(ClientData cd, long offset, int mode, int* err) {
    Tcl_WideInt r = ChanWideSeek(cd, offset, mode, err);
    if (r > INT_MAX) {
        *err = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(r);
}
#endif

void ChanWatch(ClientData, int) {}

// The bytes lie in memory, so there is no operating system handle to give out.
int ChanHandle(ClientData, int, ClientData*) { return TCL_ERROR; }

#if TCL_MAJOR_VERSION >= 9
// Tcl 9: no closeProc or seekProc any more; close2Proc and wideSeekProc only.
Tcl_ChannelType g_channel_type = {
    "zipentry",   TCL_CHANNEL_VERSION_5,
    nullptr,      ChanInput,
    ChanOutput,   nullptr,
    nullptr,      nullptr,
    ChanWatch,    ChanHandle,
    ChanClose2,   nullptr,
    nullptr,      nullptr,
    ChanWideSeek, nullptr,
    nullptr,
};
#else
// Tcl finds the handlers by their place in the table, so the null slots must stay where they are.
Tcl_ChannelType g_channel_type = {
    "zipentry",   TCL_CHANNEL_VERSION_5,
    ChanClose,    ChanInput,
    ChanOutput,   ChanSeek,
    nullptr,      nullptr,
    ChanWatch,    ChanHandle,
    nullptr,      nullptr,
    nullptr,      nullptr,
    ChanWideSeek, nullptr,
    nullptr,
};
#endif

// ---------------------------------------------------------------------------
// The filesystem

int FsPathIn(Tcl_Obj* path, ClientData* cd) {
    if (!InArchive(path)) return -1;
    *cd = nullptr;
    return TCL_OK;
}

Tcl_Obj* FsPathType(Tcl_Obj*) { return Tcl_NewStringObj("zip", -1); }

void FillStat(const archive::Node& node, Tcl_StatBuf* buf) {
    // Fields that are not set below, on either platform, then read as zero.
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
    // Rounded up to units of 512 bytes: 1000 bytes give (1000 + 511) / 512 = 2 blocks.
    buf->st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
#endif
}

int FsStat(Tcl_Obj* path, Tcl_StatBuf* buf) {
    const archive::Node* node = Lookup(path);
    if (!node) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    FillStat(*node, buf);
    return 0;
}

// Existence is tested first, so asking to write a missing entry gives ENOENT, not EROFS. Reading
// is granted for every node that exists.
int FsAccess(Tcl_Obj* path, int mode) {
    const archive::Node* node = Lookup(path);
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
    const archive::Node* node = Lookup(path);
    int err = 0;
    std::string data;
    // The order matters: a request to write fails as read-only whether or not the entry exists,
    // and the node is used only after the null test. read comes last and checks the whole entry,
    // so damage shows up as EIO on opening and not halfway through reading.
    if (mode & (O_WRONLY | O_RDWR | O_CREAT | O_APPEND | O_TRUNC))
        err = EROFS;
    else if (!node)
        err = ENOENT;
    else if (node->dir)
        err = EISDIR;
    else if (!archive::read(*g_mount->archive, *node, data))
        err = EIO;
    if (err) {
        Tcl_SetErrno(err);
        if (interp) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path), Tcl_ErrnoMsg(err)));
        }
        return nullptr;
    }
    // The channel owns this from here on, and its close handler deletes it.
    auto* c = new MemChannel{std::move(data), 0};
    char name[40];
    // The address makes the name unique among the open channels.
    std::snprintf(name, sizeof name, "zipfile%p", static_cast<void*>(c));
    return Tcl_CreateChannel(&g_channel_type, name, c, TCL_READABLE);
}

// Tests the glob's -types filter. No entry is writable, so asking for that matches nothing; a type
// of 0 means any type, and otherwise only plain files and directories can match.
bool TypeMatches(const archive::Node& node, const std::string& name, Tcl_GlobTypeData* types) {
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
    const archive::Node* node = Lookup(path, &rel);
    if (!node) return TCL_OK;
    // Without a pattern Tcl asks only whether the path itself exists and fits the types, so the
    // path object is returned as it came.
    if (!pattern) {
        std::size_t slash = rel.rfind('/');
        std::string tail = slash == std::string::npos ? rel : rel.substr(slash + 1);
        if (TypeMatches(*node, tail, types)) Tcl_ListObjAppendElement(nullptr, result, path);
        return TCL_OK;
    }
    if (!node->dir) return TCL_OK;
    // Names with a leading dot are listed only when the pattern starts with a dot or the hidden
    // type is asked for.
    bool hidden_ok = pattern[0] == '.' || (types && (types->perm & TCL_GLOB_PERM_HIDDEN));
    for (const auto& name : node->children) {
        if (name[0] == '.' && !hidden_ok) continue;
        if (!Tcl_StringCaseMatch(name.c_str(), pattern, 0)) continue;
        // Children are stored as bare names, while the index is keyed by the path below the root:
        // "init.tcl" inside "lib/tcl8.6" is looked up as "lib/tcl8.6/init.tcl". Children of the
        // root take no slash in front.
        auto it = g_mount->archive->nodes.find(rel.empty() ? name : rel + "/" + name);
        if (it == g_mount->archive->nodes.end() || !TypeMatches(it->second, name, types)) continue;
        Tcl_Obj* tail = Tcl_NewStringObj(name.c_str(), static_cast<int>(name.size()));
        Tcl_IncrRefCount(tail);
        // Joined to the path as the caller gave it, so results keep its form, relative or not.
        Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(path, 1, &tail));
        Tcl_DecrRefCount(tail);
    }
    return TCL_OK;
}

// Answers both creating a directory and deleting a file.
int FsReadOnly(Tcl_Obj*) {
    Tcl_SetErrno(EROFS);
    return -1;
}

// Answers renaming.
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

// Only checks that the target is a directory. Tcl records the new working directory itself; the
// process's own does not change.
int FsChdir(Tcl_Obj* path) {
    const archive::Node* node = Lookup(path);
    if (!node || !node->dir) {
        Tcl_SetErrno(node ? ENOTDIR : ENOENT);
        return -1;
    }
    return 0;
}

// Tcl keeps a pointer to this table after registration, so it must have static lifetime.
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

}  // namespace

Mounted mount(const std::string& exe) {
    Mounted result;
    Mapping map;
    if (!MapFile(exe, map)) return result;
    archive::Opened opened = archive::open(map.data, map.size, map.mtime);
    result.found = opened.found;
    result.damage = opened.damage;
    if (opened.found != archive::Found::whole) {
        // Nothing refers to the bytes any more: only a whole archive comes with an index into
        // them.
        UnmapFile(map);
        return result;
    }
    // Must be read before the archive is moved into g_mount, which leaves opened.archive null.
    result.start = opened.archive->start;
    // Set before registering, so that the handlers already find the archive when Tcl first calls
    // them.
    g_mount = new Mount{exe, std::move(opened.archive)};
    Tcl_FSRegister(nullptr, &g_filesystem);
    return result;
}

const std::string& root() {
    // Static, so that the returned reference stays valid when nothing is mounted.
    static const std::string none;
    return g_mount ? g_mount->root : none;
}

// Takes the path below the root, without a leading slash, and is true for directories as well as
// files.
bool has(const std::string& rel) { return g_mount && g_mount->archive->nodes.count(rel) != 0; }

}  // namespace zipfs
