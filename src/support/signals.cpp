#include "support/signals.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr int k_slots = 64;

// A slot goes from free to being filled (the handler passes it by) to held.
enum : int { k_free = 0, k_filling = 1, k_held = 2 };

constinit std::atomic<pid_t> g_groups[k_slots];

// Initialised as constants (zeros that the loader provides), not by a loop
// over every slot's pages at every start.
struct FileSlot {
    std::atomic<int> state{k_free};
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

void EndProcess(int sig) {
    for (auto& group : g_groups) {
        pid_t g = group.load();
        if (g > 0) ::kill(-g, SIGKILL);
    }
    for (auto& file : g_files)
        if (file.state.load() == k_held) ::unlink(file.path);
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
        if (g_groups[i].compare_exchange_strong(expected, group)) {
            slot_ = i;
            return;
        }
    }
    // A group beyond the table still dies with its object; only a signal misses it.
    Unhold();
}

SignalKill::~SignalKill() {
    if (slot_ < 0) return;
    g_groups[slot_].store(0);
    Unhold();
}

void SignalUnlink::hold(const std::string& path) {
    release();
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return;
        full = std::string(cwd) + "/" + full;
    }
    if (full.size() >= PATH_MAX) return;
    // As for a group: the handler first, then the table.
    Hold();
    for (int i = 0; i < k_slots; ++i) {
        int expected = k_free;
        if (g_files[i].state.compare_exchange_strong(expected, k_filling)) {
            std::memcpy(g_files[i].path, full.c_str(), full.size() + 1);
            g_files[i].state.store(k_held);
            slot_ = i;
            return;
        }
    }
    Unhold();
}

void SignalUnlink::release() {
    if (slot_ < 0) return;
    g_files[slot_].state.store(k_free);
    slot_ = -1;
    Unhold();
}
