// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/error.hpp"
#include "support/files.hpp"

// The error that `work` raises; fails the test when it raises none.
template <typename Work>
Error ErrorOf(Work work) {
    try {
        work();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return Error({}, "");
}

// The message of the INVALID error that `work` raises ("ok" when it raises
// none); another kind of error fails the test.
std::string InvalidMessage(const std::function<void()>& work);

// A file made of exactly these bytes (readbytes reads them back).
void WriteBytes(const std::string& path, const std::string& bytes);

// A fresh directory under /tmp (a TempDir), removed with everything in it when
// the object goes, whether the test passed or not, read-only directories
// that a test left included.  `path()` is in its normal form.
class ScopedTempDir {
public:
    ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    ~ScopedTempDir();
    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    TempDir dir_;
    std::string path_;
};
