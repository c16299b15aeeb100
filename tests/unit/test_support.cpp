#include "test_support.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/os.hpp"
#include "support/tcl.hpp"

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

ScopedTempDir::ScopedTempDir() : dir_("tavel-unit", "/tmp"), path_(os::normalize(dir_.path())) {}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ec;
    // Tests may leave read-only directories behind; make them removable
    // before the directory goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
}

namespace {
// The unit tests lie beside the built basekits; they see only the basekits
// that a test puts in place.
const int k_no_own_basekits = ::setenv("TAVEL_BASEKIT_DIR", "/nonexistent/tavel-basekits", 0);
}  // namespace

std::string InvalidMessage(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(tier::k_invalid)) << tcl::merge(e.code());
        return e.message();
    }
    return "ok";
}
