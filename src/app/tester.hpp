// The test runner: runs the project's tcltest suites, one child tclsh per
// suite, and judges their outcome.
#pragma once

#include <string>

#include "support/text.hpp"

namespace tester {

// The test targets: the directories directly under <root>/test (hidden ones
// excluded), in the order the directory lists them.
StringList targets();

// Runs every target's all_tests.test in `mode`:
//   "realtime"  output straight to the console; gives no status (returns true);
//   "verbose"   merged output captured, then printed whole;
//   "quiet"     merged output captured, then only the summary lines printed.
// For "verbose" and "quiet" returns true when no suite reported failed tests.
// `failed`, when given, receives the targets whose suite reported failures
// (in every mode; in real time from the output as it passes).
// Any other mode: FATAL "Unknown test mode: "$mode"".
bool runall(const std::string& mode, StringList* failed = nullptr);

// Runs one suite in real time: <root>/test/<target>/<module>.test (module
// "all_tests" when empty) with `options` after the file name.  Returns false
// when its output reported failed tests or a test file error.
bool runtest(const std::string& target, const std::string& module, const StringList& options);

}  // namespace tester
