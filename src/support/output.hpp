// All console output goes through here, to standard output.
#pragma once

#include <string>

// Prints `text` and a newline.
void puts(const std::string& text);
// Prints `text` as it is.
void puts_nonewline(const std::string& text);
// Flushes standard output; call before a child process writes to the console.
void flush_output();
