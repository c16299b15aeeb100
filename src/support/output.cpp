#include "support/output.hpp"

#include <cstdio>
#include <vector>

namespace {

// Standard output through C's stdio, which needs no set-up at start (as C++'s
// streams do) and buffers as they would: by line on a terminal, else in blocks,
// the rest written at exit.
void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// While deferred text is pending, later output waits behind it here.
struct Segment {
    std::function<std::string()> deferred;
    std::string text;
};
std::vector<Segment> g_pending;
std::string* g_diverted = nullptr;
bool g_verbose = false;

void Emit(const std::string& text) {
    if (g_diverted) {
        *g_diverted += text;
    } else {
        Put(text);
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
    std::fflush(stdout);
}

bool verbose() { return g_verbose; }
void set_verbose(bool on) { g_verbose = on; }

void vputs(const std::string& text) {
    if (g_verbose) print(text);
}

OutputDiversion::OutputDiversion() {
    flush_output();
    g_diverted = &collected_;
}

OutputDiversion::~OutputDiversion() {
    flush_output();
    g_diverted = nullptr;
    Put(collected_);
    std::fflush(stdout);
}

std::string OutputDiversion::take() {
    flush_output();
    std::string text;
    text.swap(collected_);
    return text;
}
