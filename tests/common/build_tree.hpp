// What the build made, for the tests that run it.
#pragma once

#include <string>

// The build directory: the tavel under test and the basekits built beside it.
std::string BuildDir();
