// Console output: deferred text keeps its place among later lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/files.hpp"
#include "support/output.hpp"

namespace {

// Standard output into a file for as long as it lives; `text` is what reached
// the file (what stdio still holds is written first).
class CapturedStdout {
public:
    CapturedStdout() : dir_("output"), file_(dir_.path() + "/out") {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~CapturedStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    std::string text() {
        std::fflush(stdout);
        return readfile(file_);
    }

private:
    TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

}  // namespace

TEST(Output, DeferredTextKeepsItsPlace) {
    CapturedStdout captured;
    int computed = 0;
    print("first");
    print_deferred([&] {
        ++computed;
        return std::string("second\n");
    });
    print("third");
    print_nonewline("fourth");
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(captured.text(), "first\n");
    print_deferred([]() -> std::string { throw std::runtime_error("lost"); });
    print("fifth");
    flush_output();
    EXPECT_EQ(computed, 1);
    print("sixth");
    EXPECT_EQ(captured.text(), "first\nsecond\nthird\nfourthfifth\nsixth\n");
}
