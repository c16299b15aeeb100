/*
 * Takes the directory part of the path in TAVEL_BINARY.
 */
#include "common/build_tree.hpp"

#include "support/paths.hpp"

std::string BuildDir() { return file_dirname(TAVEL_BINARY); }
