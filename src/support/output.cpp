#include "support/output.hpp"

#include <iostream>

void puts(const std::string& text) {
    std::cout << text << '\n';
}

void puts_nonewline(const std::string& text) { std::cout << text; }

void flush_output() { std::cout.flush(); }
