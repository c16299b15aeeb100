// The platform identifier: the rules for each kind of host, and this host's
// identifier checked against what its own tools report.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

// The host is given as plain data, so the rules for every system can be checked on any machine.
struct Case {
    platform::Host host;
    const char* id;
};

}  // namespace

TEST(Platform, IdentifierRules) {
    // A Linux x86_64 host with size 4 becomes ix86, and glibc 2.3.4 is cut to 2.3. Darwin 21.6.0
    // gives macosx12.5 (21 - 9 and 6 - 1), but a minor number of 0 stays 0, as in 14.0. Up to
    // Darwin 19 the result is 10 and the major number less 4, so 19.6.0 gives 10.15. Windows with
    // amd64 is x86_64 even with size 4, and the flag after the size turns win32 into cygwin.
    const Case cases[] = {
        {{"Linux", "6.1.0-13-amd64", "x86_64", 8, true, "2.36"}, "linux-glibc2.36-x86_64"},
        {{"Linux", "6.1.0", "x86_64", 4, true, "2.36"}, "linux-glibc2.36-ix86"},
        {{"Linux", "2.6.32", "i686", 4, true, "2.3.4"}, "linux-glibc2.3-ix86"},
        {{"Linux", "5.10", "armv7l", 4, true, "2.31"}, "linux-glibc2.31-arm"},
        {{"Linux", "5.10", "ppc64le", 8, true, "2.31"}, "linux-glibc2.31-ppc64le"},
        {{"Linux", "5.10", "x86_64", 8, true, ""}, "linux-unknown-x86_64"},
        {{"Darwin", "21.6.0", "x86_64", 8, true, ""}, "macosx12.5-x86_64"},
        {{"Darwin", "23.0.0", "arm64", 8, true, ""}, "macosx14.0-arm"},
        {{"Darwin", "20.2.0", "x86_64", 8, true, ""}, "macosx11.1-x86_64"},
        {{"Darwin", "19.6.0", "x86_64", 8, true, ""}, "macosx10.15-x86_64"},
        {{"Darwin", "9.8.0", "i386", 8, true, ""}, "macosx10.5-x86_64"},
        {{"Windows NT", "10.0", "intel", 4, false, ""}, "win32-ix86"},
        {{"Windows NT", "10.0", "amd64", 4, false, ""}, "win32-x86_64"},
        {{"Windows NT", "10.0", "intel", 4, true, ""}, "cygwin-ix86"},
        {{"SunOS", "5.10", "sun4u", 8, true, ""}, "solaris2.10-sparc64"},
        {{"SunOS", "5.11", "i86pc", 8, true, ""}, "solaris2.11-x86_64"},
        {{"AIX", "7", "00F84C0C4C00", 8, true, ""}, "aix-powerpc64"},
        {{"HP-UX", "B.11.31", "9000/800", 4, true, ""}, "hpux-parisc"},
        {{"HP-UX", "B.11.31", "ia64", 8, true, ""}, "hpux-ia64"},
        {{"OSF1", "V5.1", "alpha", 8, true, ""}, "tru64-alpha"},
        {{"FreeBSD", "13.2-RELEASE", "amd64", 8, true, ""}, "freebsd-amd64"},
        {{"CYGWIN_NT-10.0", "3.4", "x86_64", 8, true, ""}, "cygwin-x86_64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.os + " " + c.host.machine);
        EXPECT_EQ(platform::identify(c.host), c.id);
    }
    // A size of 2 fits neither variant of x86_64, and the call raises an error instead of
    // returning a guess.
    EXPECT_THROW(platform::identify(platform::Host{"Linux", "6.1", "x86_64", 2, true, "2.36"}), Error);
}

TEST(Platform, ThisHostAgreesWithItsOwnTools) {
    std::string id = platform::identify();
    // Asking again must give the same answer.
    EXPECT_EQ(platform::identify(), id);
    if (os::flavor() != "linux") GTEST_SKIP() << "checked against Linux tools only";

    // The libc part is the running glibc, as getconf reports it ("glibc 2.36").
    std::string libc = proc::capture({"getconf", "GNU_LIBC_VERSION"});
    StringList words = split(libc, ' ');
    // Stops the test here if the output has another shape, since the next line reads the second
    // word.
    ASSERT_EQ(words.size(), 2u);
    StringList version = split(words[1], '.');
    ASSERT_GE(version.size(), 2u);
    // Only the first two numbers count, as in the identifier itself: 2.3.4 would give "glibc2.3".
    std::string glibc = "glibc" + version[0] + "." + version[1];

    // The os and cpu parts are those of Tcl's own generic identifier.
    std::string tclsh = os::pathfind("tclsh");
    if (tclsh.empty()) GTEST_SKIP() << "no tclsh on the search path";
    ScopedTempDir dir;
    writefile(dir / "generic.tcl", "package require platform\nputs [platform::generic]\n");
    std::string generic = proc::capture({tclsh, dir / "generic.tcl"});
    size_t dash = generic.find('-');
    ASSERT_NE(dash, std::string::npos);
    // The libc part goes in at the first dash: "linux-x86_64" is cut into "linux" and "-x86_64",
    // which gives "linux-glibc2.36-x86_64". The second piece brings its own dash along.
    EXPECT_EQ(id, generic.substr(0, dash) + "-" + glibc + generic.substr(dash));
}

// What runs where: the same identifier, or on Linux the same CPU and a glibc
// no newer than the host's, compared field by field as numbers.
TEST(Platform, RunsOnTheSameSystemWithANewerGlibc) {
    struct Run {
        const char* built;
        const char* host;
        bool runs;
    };
    // The first number decides before the second, so 1.99 is older than 2.3 although 99 is more
    // than 3, and 2.100 is newer than 2.36. A version that is not two numbers, such as "2.x" or
    // "2", gives false rather than an error. Outside Linux only equal identifiers match.
    const Run cases[] = {
        {"linux-glibc2.36-x86_64", "linux-glibc2.36-x86_64", true},
        {"linux-glibc2.31-x86_64", "linux-glibc2.36-x86_64", true},
        {"linux-glibc2.9-x86_64", "linux-glibc2.36-x86_64", true},  // 9 < 36, not "9" > "3"
        {"linux-glibc2.40-x86_64", "linux-glibc2.36-x86_64", false},
        {"linux-glibc2.100-x86_64", "linux-glibc2.36-x86_64", false},
        {"linux-glibc1.99-x86_64", "linux-glibc2.3-x86_64", true},
        {"linux-glibc2.31-ix86", "linux-glibc2.36-x86_64", false},  // another CPU
        {"linux-glibc2.31-x86_64", "linux-unknown-x86_64", false},  // a libc that is not known
        {"linux-glibc2.x-x86_64", "linux-glibc2.36-x86_64", false},
        {"linux-glibc2-x86_64", "linux-glibc2.36-x86_64", false},
        {"win32-x86_64", "win32-x86_64", true},
        {"win32-ix86", "win32-x86_64", false},
        {"macosx10.15-x86_64", "macosx12.5-x86_64", false},  // only glibc is known to be kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.built) + " on " + c.host);
        EXPECT_EQ(platform::runs_on(c.built, c.host), c.runs);
    }
    EXPECT_EQ(platform::glibc_of("linux-glibc2.36-x86_64"), "2.36");
    // An unknown libc and a system without that part both give an empty string.
    EXPECT_EQ(platform::glibc_of("linux-unknown-x86_64"), "");
    EXPECT_EQ(platform::glibc_of("win32-x86_64"), "");
}
