/*
 * Formats local times and reads a fixed time stamp from the environment.
 */
#include "support/clock.hpp"

#include <locale.h>

#include "support/error.hpp"
#include "support/os.hpp"

namespace {

// The C locale, so that names stay English under any LC_TIME.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

std::string local_timestamp(std::time_t when) {
    // POSIX does not oblige localtime_r to read TZ, so tzset runs once before it.
    static bool zone_read = (tzset(), true);
    (void)zone_read;
    std::tm local{};
    localtime_r(&when, &local);
    char buf[128];
    size_t n = strftime_l(buf, sizeof buf, "%a %b %d %H:%M:%S %Z %Y", &local, CLocale());
    return std::string(buf, n);
}

std::optional<std::int64_t> source_date_epoch() {
    std::string value = os::getenv("SOURCE_DATE_EPOCH");
    if (value.empty()) return std::nullopt;
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so std::stoll cannot overflow.
    bool digits = value.size() <= 18;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    if (!digits) fatal("Invalid SOURCE_DATE_EPOCH value: \"" + value + "\"");
    return std::stoll(value);
}
