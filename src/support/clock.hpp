// Local time stamps, computed natively (Tcl's clock costs tens of milliseconds
// on first use).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// `when` as local time in the default form of Tcl's `clock format`,
// "%a %b %d %H:%M:%S %Z %Y" (for example "Mon Jan 05 14:03:27 UTC 2015"),
// with English day and month names whatever the locale.
std::string local_timestamp(std::time_t when = std::time(nullptr));

// SOURCE_DATE_EPOCH, the reproducible-builds convention: when set, the time
// that every entry of an archive carries, so that equal trees give
// byte-identical archives.  A value that is not a plain count of seconds (up
// to 18 digits) is FATAL "Invalid SOURCE_DATE_EPOCH value: \"$value\"".
std::optional<std::int64_t> source_date_epoch();
