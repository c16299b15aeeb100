/*
 * Builds identifiers in two passes and compares finished ones. Generic folds the kernel and
 * machine names into a plat-cpu pair, then identify(host) splits that pair at its dash and inserts
 * the Solaris, macOS or glibc version. The identify without arguments feeds it current_host and
 * keeps the answer. In the other direction glibc_of takes an identifier apart for runs_on, so a
 * change to the linux-glibcX.Y-cpu form has to be made in both places.
 */
#include "support/platform.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#include "support/error.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"

namespace platform {

namespace {

bool Match(const std::string& pattern, const std::string& text) { return tcl::string_match(pattern, text); }

// Tcl compares these fields as integers; a missing or odd field counts as 0.
int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// An index past the last field gives "", which Number turns into 0, so a release of "21" has minor
// 0.
std::string Field(const std::string& text, size_t index) {
    StringList parts = split(text, '.');
    return index < parts.size() ? parts[index] : std::string();
}

// The generic identifier, plat-cpu, without kernel or libc versions.
std::string Generic(const Host& host) {
    std::string os = trim(host.os);
    // Only the first word counts: "Windows NT" becomes "windows".
    std::string plat = to_lower(os.substr(0, os.find_first_of(" \t\n")));
    std::string cpu = host.machine;

    if (Match("sun4*", cpu)) {
        cpu = "sparc";
    } else if (cpu == "intel" || Match("ia32*", cpu) || Match("i*86*", cpu)) {
        cpu = "ix86";
    } else if (cpu == "x86_64") {
        // A 32-bit build on a 64-bit kernel loads 32-bit packages.
        if (host.word_size == 4) cpu = "ix86";
    } else if (cpu == "ppc" || Match("Power*", cpu)) {
        cpu = "powerpc";
    } else if (Match("arm*", cpu)) {
        cpu = "arm";
    } else if (cpu == "ia64") {
        if (host.word_size == 4) cpu += "_32";
    }

    if (plat == "windows") {
        plat = host.unix ? "cygwin" : "win32";
        if (cpu == "amd64") cpu = "x86_64";
    } else if (plat == "sunos") {
        plat = "solaris";
        // An "i86pc" machine arrives here as ix86 through the "i*86*" pattern above, and 8-byte
        // longs make it x86_64; "sun4u" arrives as sparc and becomes sparc64.
        if (cpu == "ix86") {
            if (host.word_size == 8) cpu = "x86_64";
        } else if (!Match("ia64*", cpu)) {
            if (host.word_size == 8) cpu += "64";
        }
    } else if (plat == "darwin") {
        plat = "macosx";
        if (cpu == "ix86" && host.word_size == 8) cpu = "x86_64";
    } else if (plat == "aix") {
        // The machine name plays no part here: the word size alone picks the cpu.
        cpu = host.word_size == 8 ? "powerpc64" : "powerpc";
    } else if (plat == "hp-ux") {
        plat = "hpux";
        if (!Match("ia64*", cpu)) cpu = host.word_size == 8 ? "parisc64" : "parisc";
    } else if (plat == "osf1") {
        plat = "tru64";
    } else {
        // Besides shortening "cygwin_nt-10.0" to "cygwin", the cut keeps dashes out of plat, so
        // the first dash of the result is the one before the cpu.
        plat = plat.substr(0, plat.find_first_of("_-"));
    }
    return plat + "-" + cpu;
}

}  // namespace

std::string identify(const Host& host) {
    std::string id = Generic(host);
    size_t dash = id.find('-');
    // A second dash can only come from the machine name; such an identifier is returned without a
    // version.
    if (dash == std::string::npos || id.find('-', dash + 1) != std::string::npos) return id;
    std::string plat = id.substr(0, dash);
    std::string cpu = id.substr(dash + 1);

    if (plat == "solaris") {
        std::string text = host.os_version;
        // Release "5.11" becomes "2.11", as in solaris2.11-sparc.
        if (starts_with(text, "5")) text = "2" + text.substr(1);
        return plat + text + "-" + cpu;
    }
    if (plat == "macosx") {
        int major = Number(Field(host.os_version, 0));
        if (major > 19) {
            // Kernel x.0 is macOS (x-9).0; Tcl's formula would give a minor of -1.
            int minor = std::max(Number(Field(host.os_version, 1)) - 1, 0);
            // Kernel 21.6.0 gives 12.5, from 21 - 9 and 6 - 1.
            return plat + std::to_string(major - 9) + "." + std::to_string(minor) + "-" + cpu;
        }
        // Kernel 19.6.0 gives 10.15; its minor number is not used.
        return plat + "10." + std::to_string(major - 4) + "-" + cpu;
    }
    if (plat == "linux") {
        if (host.word_size != 4 && host.word_size != 8)
            plain_error("Bad wordSize " + std::to_string(host.word_size) + ", expected 4 or 8");
        std::string libc = "unknown";
        // Without a version the libc stays "unknown", which glibc_of refuses, so runs_on then
        // accepts nothing but an identical identifier.
        if (!host.libc_version.empty())
            libc = "glibc" + Field(host.libc_version, 0) + "." + Field(host.libc_version, 1);
        return plat + "-" + libc + "-" + cpu;
    }
    return id;
}

Host current_host() {
    Host host;
    struct utsname u {};
    if (::uname(&u) == 0) {
        host.os = u.sysname;
        host.os_version = u.release;
        host.machine = u.machine;
    }
    // Measures this program and not the kernel: a 32-bit build reports 4 even where uname says
    // x86_64, and Generic depends on that difference.
    host.word_size = static_cast<int>(sizeof(long));
#if defined(_WIN32)
    host.unix = false;
#endif
#if defined(__GLIBC__)
    // The version of the glibc this process runs with, which is what executing
    // the libc shared object would report.
    host.libc_version = ::gnu_get_libc_version();
#endif
    return host;
}

std::string identify() {
    static const std::string id = identify(current_host());
    return id;
}

std::string glibc_of(const std::string& id) {
    StringList parts = split(id, '-');
    if (parts.size() != 3 || parts[0] != "linux" || !starts_with(parts[1], "glibc")) return {};
    std::string version = parts[1].substr(5);
    StringList fields = split(version, '.');
    if (fields.size() != 2) return {};
    // The limit of six digits keeps each field within int when runs_on converts it.
    for (const auto& field : fields)
        if (field.empty() || field.size() > 6 || field.find_first_not_of("0123456789") != std::string::npos) return {};
    return version;
}

bool runs_on(const std::string& built, const std::string& host) {
    if (built == host) return true;
    std::string mine = glibc_of(built), theirs = glibc_of(host);
    if (mine.empty() || theirs.empty()) return false;
    // Both identifiers passed glibc_of, so each has its dashes and rfind cannot fail.
    if (built.substr(built.rfind('-')) != host.substr(host.rfind('-'))) return false;  // the CPU
    // Compared as numbers, since as text "2.9" would sort after "2.31".
    StringList a = split(mine, '.'), b = split(theirs, '.');
    int major_a = Number(a[0]), major_b = Number(b[0]);
    return major_a < major_b || (major_a == major_b && Number(a[1]) <= Number(b[1]));
}

}  // namespace platform
