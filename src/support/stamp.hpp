// The stamp that tells an application built on tavel's runtime from the bare
// runtime.  The runtime carries it as data: the magic text, then "B" and 16
// zeros.  tavel's wrapper finds the magic in its copy of the runtime and
// writes "A" and, as 16 hex digits, the offset at which the application's
// archive begins.  A runtime stamped "A" runs its application from a whole
// archive that begins there, or nothing at all: it never becomes a plain Tcl
// shell.
#pragma once

#include <cstddef>

#define TAVEL_STAMP_MAGIC "\x7ftavel runtime stamp:"
#define TAVEL_STAMP_BARE TAVEL_STAMP_MAGIC "B0000000000000000"

inline constexpr std::size_t k_stamp_magic_size = sizeof(TAVEL_STAMP_MAGIC) - 1;
inline constexpr std::size_t k_stamp_size = k_stamp_magic_size + 1 + 16;
inline constexpr char k_stamp_application = 'A';
