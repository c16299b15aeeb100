#include "support/clock.hpp"

#include <locale.h>

namespace {

// The C locale, so that names stay English under any LC_TIME.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

std::string local_timestamp(std::time_t when) {
    static bool zone_read = (tzset(), true);
    (void)zone_read;
    std::tm local{};
    localtime_r(&when, &local);
    char buf[128];
    size_t n = strftime_l(buf, sizeof buf, "%a %b %d %H:%M:%S %Z %Y", &local, CLocale());
    return std::string(buf, n);
}
