/*
 * Checks version strings with a hand-written scan and shortens them by splitting at periods. A
 * requirement is split at its hyphen first, and each part then goes through the same scan as a
 * plain version.
 */
#include "app/project/version.hpp"

#include "support/error.hpp"
#include "support/text.hpp"

namespace version {

namespace {

bool ValidVersion(const std::string& v) {
    // Two or more digit runs separated by "."; only the last separator may be "a" or "b".
    size_t components = 0, i = 0;
    bool last_was_letter = false;
    while (true) {
        size_t start = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == start) return false;
        ++components;
        if (i == v.size()) break;
        // A letter must be the last separator: 8.6b1 passes with three digit runs, while 8b1.2
        // fails here at the period.
        if (last_was_letter) return false;
        char sep = v[i];
        if (sep == 'a' || sep == 'b') {
            last_was_letter = true;
        } else if (sep != '.') {
            return false;
        }
        ++i;
    }
    return components >= 2;
}

}  // namespace

std::string validate(const std::string& v) {
    if (!ValidVersion(v)) invalid("Invalid version string: \"" + v + "\"");
    return v;
}

std::string rqmt_validate(const std::string& rqmt) {
    StringList parts = split(rqmt, '-');
    if (parts.size() == 1) return validate(rqmt);
    if (parts.size() > 2) invalid("Invalid version requirement: \"" + rqmt + "\"");
    // An empty second part is the open-ended form: 8.6- splits into "8.6" and "", and the hyphen
    // is put back after the check.
    if (parts[1].empty()) return validate(parts[0]) + "-";
    return validate(parts[0]) + "-" + validate(parts[1]);
}

}  // namespace version

std::string verxy(const std::string& version) {
    StringList parts = split(version, '.');
    // Only periods divide the parts, so 8.6b1 stays whole.
    if (parts.size() > 2) parts.resize(2);
    return join(parts, ".");
}
