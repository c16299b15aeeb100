// What the tests that start processes ask about them afterwards.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

// Running, and not merely a zombie that nobody has reaped yet.
inline bool process_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    return pid > 0 && paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' &&
           text[paren + 2] != 'X';
}

// The most jobs that ran at one time, from a log in which each job wrote a
// line "start ..." when it began and "end ..." when it finished.
inline int most_at_once(const std::string& log) {
    int now = 0, most = 0;
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind("start ", 0) == 0) most = std::max(most, ++now);
        if (line.rfind("end ", 0) == 0) --now;
        at = nl == std::string::npos ? log.size() : nl + 1;
    }
    return most;
}
