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

void Write(const std::string& text) {
    if (g_pending.empty()) {
        std::cout << text;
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
                std::cout << s.deferred();
            } catch (...) {
                // Deferred text only informs; a failure to compute it must not end the run.
            }
        } else {
            std::cout << s.text;
        }
    }
    std::cout.flush();
}
