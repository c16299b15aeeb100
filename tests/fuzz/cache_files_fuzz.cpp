// Reads arbitrary bytes as the two per-user caches: as a version cache file
// (recalled from, then stored into) and as what the project cache holds for
// an unchanged project file (decoded and replayed).  A cache is a shortcut
// that anyone may have scribbled on: nothing it holds may crash a run or
// make a stored answer come back other than it went in.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/project/projectfile.hpp"
#include "common/stamps.hpp"
#include "metadata_invariants.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/stampcache.hpp"
#include "support/tcl.hpp"

namespace {

struct Setup {
    std::string dir;
    std::string versions, projects, project_file, project_key, project_stamp;
};

// A project file whose stamp has settled, so that the project cache is
// consulted for it, and the stamp under which its calls are kept.
Setup Prepare() {
    tcl::find_executable("fuzz");
    Setup s;
    // In memory where there is such a file system: every stored answer is
    // synced to disk, which would make each input cost milliseconds.
    static const TempDir made("tavel-fuzz-cache", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    s.dir = made.path();
    s.versions = s.dir + "/temp/versions.cache";
    s.projects = s.dir + "/temp/projects.cache";
    s.project_file = s.dir + "/project.tavel";
    make_directories(s.dir + "/temp");
    writefile(s.project_file, "project demo 1.0 Demo\napp demo\nrequire Tcl 8.6\ndist x {a b}\n");
    if (!WaitForSettledStamp(s.project_file)) std::abort();
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    s.project_key = "project " + s.project_file;
    s.project_stamp = *stampcache::settled_stamp(s.project_file) + " " + stampcache::stamp(self).value_or("");
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Setup s = Prepare();
    std::string bytes(reinterpret_cast<const char*>(data), size);

    // The version cache: whatever the file holds, lookups answer or not, and
    // an answer stored over it comes back as it went in.
    std::ofstream(s.versions, std::ios::binary | std::ios::trunc) << bytes;
    (void)stampcache::recall(s.versions, "tclsh /usr/bin/tclsh", "1:2:3:4.5:6.7");
    size_t nl = bytes.find('\n');
    std::string key = "teacup " + bytes.substr(0, nl == std::string::npos ? 0 : nl);
    stampcache::remember(s.versions, key, "1:2:3:4.5:6.7", bytes);
    // Only small files are read back; a large answer is not kept.
    if (bytes.size() <= 8192 && stampcache::recall(s.versions, key, "1:2:3:4.5:6.7") != bytes) std::abort();

    // The project cache: the bytes as the calls kept for the project file.
    std::filesystem::remove(s.projects);
    stampcache::remember(s.projects, s.project_key, s.project_stamp, bytes);
    try {
        check_metadata_invariants(project::parse_file(s.project_file, s.projects));
    } catch (const Error&) {
        // Calls that cannot be replayed send the reader to the file itself,
        // which is well formed.
        std::abort();
    }
    return 0;
}
