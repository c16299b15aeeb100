/*
 * Sends text straight to its destination unless deferred text is waiting; then later text queues
 * behind it in g_pending, so the printed order holds. Flushing walks the queue, computing deferred
 * entries on the way. The destination is standard output or, while a diversion exists, that
 * object's string.
 */
#include "support/output.hpp"

#include <iostream>
#include <vector>

namespace {

// While deferred text is pending, later output waits behind it here.
struct Segment {
    std::function<std::string()> deferred;
    std::string text;
};
std::vector<Segment> g_pending;
std::string* g_diverted = nullptr;

void Emit(const std::string& text) {
    if (g_diverted) {
        *g_diverted += text;
    } else {
        std::cout << text;
    }
}

void Write(const std::string& text) {
    if (g_pending.empty()) {
        Emit(text);
    } else {
        g_pending.push_back({{}, text});
    }
}

}  // namespace

void print(const std::string& text) { Write(text + '\n'); }

void print_nonewline(const std::string& text) { Write(text); }

void print_deferred(std::function<std::string()> text) { g_pending.push_back({std::move(text), {}}); }

void flush_output() {
    // The queue is emptied before any callback runs, so a callback that prints finds nothing
    // pending and its text goes out ahead of its own result.
    std::vector<Segment> pending;
    pending.swap(g_pending);
    for (auto& s : pending) {
        if (s.deferred) {
            try {
                Emit(s.deferred());
            } catch (...) {
                // Deferred text only informs; a failure to compute it must not end the run.
            }
        } else {
            Emit(s.text);
        }
    }
    std::cout.flush();
}

OutputDiversion::OutputDiversion() {
    flush_output();
    g_diverted = &collected_;
}

OutputDiversion::~OutputDiversion() {
    flush_output();
    g_diverted = nullptr;
    std::cout << collected_;
    std::cout.flush();
}

std::string OutputDiversion::take() {
    flush_output();
    std::string text;
    text.swap(collected_);
    return text;
}
