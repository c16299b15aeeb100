#include "support/signals.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr int k_slots = 64;

// A slot goes from free to being filled (the handler passes it by) to held.
enum : int { k_free = 0, k_filling = 1, k_held = 2 };

// Each entry names the process that holds it: a child forked without an
// exec copies the tables, and must not kill or remove what its parent holds.
struct GroupSlot {
    std::atomic<pid_t> group{0};
    pid_t owner = 0;
};
constinit GroupSlot g_groups[k_slots];

// Initialised as constants (zeros that the loader provides), not by a loop
// over every slot's pages at every start.
struct FileSlot {
    std::atomic<int> state{k_free};
    bool tree = false;  // a directory, removed with what it holds
    pid_t owner = 0;
    char path[PATH_MAX] = {};
};
constinit FileSlot g_files[k_slots];

const int k_end_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int k_signal_count = sizeof k_end_signals / sizeof k_end_signals[0];

// Who holds something, and the dispositions the handler took the place of.
std::mutex g_mutex;
int g_holders = 0;
struct sigaction g_saved[k_signal_count];
bool g_handled[k_signal_count];

// Removes `name` in the directory `parent` and, when it is a directory,
// everything below it, never following a link.  System calls alone, so
// that the handler may use it.  False when the name is still there.
bool RemoveTreeAt(int parent, const char* name, int depth) {
    if (::unlinkat(parent, name, 0) == 0) return true;
    if (errno != EISDIR) return errno == ENOENT;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Removing entries while the directory is read may hide others from the
    // reading: it is read again while a pass removes anything, a few times at
    // most, so that an entry that will not go cannot keep the handler here.
    bool removed = depth < 32;
    for (int pass = 0; removed && pass < 8; ++pass) {
        removed = false;
        ::lseek(fd, 0, SEEK_SET);
        alignas(struct dirent64) char buf[2048];
        ssize_t n;
        while ((n = ::getdents64(fd, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
                at += e->d_reclen;
                const char* entry = e->d_name;
                if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0))) continue;
                if (RemoveTreeAt(fd, entry, depth + 1)) removed = true;
            }
        }
    }
    ::close(fd);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void EndProcess(int sig) {
    const pid_t self = ::getpid();
    for (auto& slot : g_groups) {
        pid_t g = slot.group.load();
        if (g > 0 && slot.owner == self) ::kill(-g, SIGKILL);
    }
    for (auto& file : g_files) {
        if (file.state.load() != k_held || file.owner != self) continue;
        if (file.tree)
            RemoveTreeAt(AT_FDCWD, file.path, 0);
        else
            ::unlink(file.path);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // delivered once the handler returns
}

void Hold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_holders++ > 0) return;
    for (int i = 0; i < k_signal_count; ++i) {
        g_handled[i] = false;
        if (::sigaction(k_end_signals[i], nullptr, &g_saved[i]) != 0) continue;
        if (g_saved[i].sa_handler != SIG_DFL) continue;
        struct sigaction act {};
        act.sa_handler = EndProcess;
        sigemptyset(&act.sa_mask);
        ::sigaction(k_end_signals[i], &act, nullptr);
        g_handled[i] = true;
    }
}

void Unhold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_holders > 0) return;
    for (int i = 0; i < k_signal_count; ++i)
        if (g_handled[i]) ::sigaction(k_end_signals[i], &g_saved[i], nullptr);
}

}  // namespace

SignalKill::SignalKill(pid_t group) {
    if (group <= 0) return;
    // The handler is in place before the group is in the table, so that no
    // signal comes between the two.
    Hold();
    for (int i = 0; i < k_slots; ++i) {
        pid_t expected = 0;
        if (g_groups[i].group.compare_exchange_strong(expected, group)) {
            g_groups[i].owner = ::getpid();
            slot_ = i;
            return;
        }
    }
    // A group beyond the table still dies with its object; only a signal misses it.
    Unhold();
}

SignalKill::~SignalKill() {
    if (slot_ < 0) return;
    g_groups[slot_].group.store(0);
    Unhold();
}

namespace {

// Takes a free slot for `path` (made absolute); -1 when it cannot be held.
int Claim(const std::string& path, bool tree) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
        full = std::string(cwd) + "/" + full;
    }
    if (full.size() >= PATH_MAX) return -1;
    // As for a group: the handler first, then the table.
    Hold();
    for (int i = 0; i < k_slots; ++i) {
        int expected = k_free;
        if (g_files[i].state.compare_exchange_strong(expected, k_filling)) {
            g_files[i].tree = tree;
            g_files[i].owner = ::getpid();
            std::memcpy(g_files[i].path, full.c_str(), full.size() + 1);
            g_files[i].state.store(k_held);
            return i;
        }
    }
    Unhold();
    return -1;
}

void Free(int& slot) {
    if (slot < 0) return;
    g_files[slot].state.store(k_free);
    slot = -1;
    Unhold();
}

}  // namespace

void SignalUnlink::hold(const std::string& path) {
    release();
    slot_ = Claim(path, false);
}

void SignalUnlink::release() { Free(slot_); }

SignalRemoveTree::SignalRemoveTree(const std::string& path) : slot_(Claim(path, true)) {}

SignalRemoveTree::~SignalRemoveTree() { Free(slot_); }
