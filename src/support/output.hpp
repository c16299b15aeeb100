// All console output goes through here, to standard output.
#pragma once

#include <functional>
#include <string>

// Prints `text` and a newline.
void print(const std::string& text);
// Prints `text` as it is.
void print_nonewline(const std::string& text);
// Keeps the current place in the output for text that is computed later, when
// the output is next flushed: a slow query can then overlap other work without
// changing the order of what is printed.  `text` must not raise; if it does,
// it contributes nothing.
void print_deferred(std::function<std::string()> text);
// Computes any deferred text and flushes standard output; call before a child
// process writes to the console.
void flush_output();

// Whether the user asked for the detailed output (the global -verbose flag).
bool verbose();
void set_verbose(bool on);
// Prints `text` and a newline when the detailed output was asked for.
void vputs(const std::string& text);

// While one exists, what is printed (deferred text too) is collected instead
// of written, for a caller that puts it elsewhere.  What was not taken when it
// ends goes to the console after all.  Not nested.
class OutputDiversion {
public:
    OutputDiversion();
    OutputDiversion(const OutputDiversion&) = delete;
    OutputDiversion& operator=(const OutputDiversion&) = delete;
    ~OutputDiversion();
    // What was printed since the start or the last take, deferred text computed.
    std::string take();

private:
    std::string collected_;
};
