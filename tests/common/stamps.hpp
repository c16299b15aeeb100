// Waiting for the file system's clock, for the tests of the caches.
#pragma once

#include <string>

// Waits until the clock of the file system has moved on from the last change
// of `path` (stampcache::settled_stamp holds), so that a cache keeps an answer
// about it and a change made from now on shows in its stamp.  False when the
// file never settles (it is missing, or its time lies in the future), after
// some two thousand polls.
bool WaitForSettledStamp(const std::string& path);
