// Local time stamps, computed natively (Tcl's clock costs tens of milliseconds
// on first use).
#pragma once

#include <ctime>
#include <string>

// `when` as local time in the default form of Tcl's `clock format`,
// "%a %b %d %H:%M:%S %Z %Y" (for example "Mon Jan 05 14:03:27 UTC 2015"),
// with English day and month names whatever the locale.
std::string local_timestamp(std::time_t when = std::time(nullptr));
