// Answers about files, kept across runs in one small cache file: each entry
// holds the stamp of the file it describes and stays good while that file is
// unchanged (as build tools keep what a compiler said about itself).  The cache
// is only ever a shortcut: a cache file that is missing, unreadable or
// malformed reads as empty, and one that cannot be written is left alone.
#pragma once

#include <time.h>

#include <optional>
#include <string>

namespace stampcache {

// What tells one state of a file from another: its device, inode, size, and
// modification and change times to the nanosecond, of the file that the path
// leads to (links followed).  Replacing, rebuilding, touching or changing the
// permissions of the file changes its stamp.
std::optional<std::string> stamp(const std::string& path);

// Like stamp, but only for a file that has not changed within the file
// system's clock tick just gone: a change in the same tick could keep every
// field of the stamp, so such a file is not worth caching yet.
std::optional<std::string> settled_stamp(const std::string& path);
// The same against `now`, a reading of that clock taken before the file is
// looked at.
std::optional<std::string> settled_stamp(const std::string& path, const struct timespec& now);

// A reading of the clock that file systems stamp changes with, for the
// `now` of settled_stamp and entry_stamp.
struct timespec now();

// The stamp of what stands at `path` itself, links not followed: its kind
// and permission bits besides the fields of stamp, and for a link the stamp
// of what it leads to as well ("-" when it leads nowhere).  "-" when nothing
// stands there; nullopt when it (or a link's target) changed within the clock
// tick before `now`, as settled_stamp says, or cannot be looked at.
std::optional<std::string> entry_stamp(const std::string& path, const struct timespec& now);

// The stamp of this program's own file, looked up once in a process; nullopt
// where it cannot be.
std::optional<std::string> self_stamp();

// The value stored under `key` in the cache file at `cache_path` when it was
// stored with this `stamp`; nullopt otherwise.
std::optional<std::string> recall(const std::string& cache_path, const std::string& key, const std::string& stamp);

// Stores `value` under `key` with `stamp`, replacing what the key held, and
// rewrites the cache file atomically as a new file (a temporary file renamed
// into place), never through a link.
// The file keeps the most recently stored entries only.  Fails silently: a
// cache that cannot be written costs a lookup, nothing else.
void remember(const std::string& cache_path, const std::string& key, const std::string& stamp,
              const std::string& value);

}  // namespace stampcache
