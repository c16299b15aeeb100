// The platform identifier of the running program (os-libc-cpu, for example
// linux-glibc2.36-x86_64, win32-ix86, macosx11.5-arm), by the rules of Tcl's
// platform::identify, computed natively: Tcl's own procedure is slow and
// misreads the libc on some Linux hosts.
#pragma once

#include <string>

namespace platform {

// What the identifier is made from, as Tcl's tcl_platform array names it.
struct Host {
    std::string os;            // kernel name: "Linux", "Darwin", "Windows NT", "SunOS"...
    std::string os_version;    // kernel release: "6.1.0", "21.6.0", "5.11"...
    std::string machine;       // "x86_64", "i686", "arm64", "amd64", "intel"...
    int word_size = 8;         // size of a long in bytes
    bool unix = true;          // false only for native Windows builds
    std::string libc_version;  // glibc version ("2.36"), or "" when unknown
};

// The identifier of a host described by `host`.  A Linux host with a word
// size other than 4 or 8 raises an error, as Tcl's procedure does.
std::string identify(const Host& host);
// The identifier of this host, computed once per process.
std::string identify();
// The description of this host that `identify()` uses.
Host current_host();

// The glibc version of a Linux identifier ("2.31" of linux-glibc2.31-x86_64),
// or "" for any other identifier.
std::string glibc_of(const std::string& id);
// Whether a program built for the platform `built` runs on a host of the
// platform `host`: the same identifier, or, on Linux, the same CPU and a glibc
// no newer than the host's (glibc runs what was linked against an older one).
bool runs_on(const std::string& built, const std::string& host);

}  // namespace platform
