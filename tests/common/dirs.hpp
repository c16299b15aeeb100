// What a directory holds, for the tests that look at what was left behind.
#pragma once

#include "support/text.hpp"

// The names of the entries of `dir`, sorted; raises when it cannot be read.
StringList Entries(const std::string& dir);
