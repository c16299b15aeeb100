// The main routine: global options, classification of the subcommand, and the
// run of a tool or user script.
#pragma once

#include "support/text.hpp"

// Runs one command line (the program name excluded).
void tavel_main(StringList args);

// The global -verbose flag.
bool verbose();
void set_verbose(bool on);
// Prints `text` and a newline when -verbose was given.
void vputs(const std::string& text);
