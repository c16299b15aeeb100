/*
 * Polls a file's stamp, sleeping a millisecond between tries.
 */
#include "common/stamps.hpp"

#include <unistd.h>

#include "support/stampcache.hpp"

bool WaitForSettledStamp(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        if (stampcache::settled_stamp(path)) return true;
        ::usleep(1000);
    }
    // One last look after the final sleep.
    return stampcache::settled_stamp(path).has_value();
}
