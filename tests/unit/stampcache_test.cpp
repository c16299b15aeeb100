// The stamped cache file: what changes a file's stamp, when a stamp is settled
// enough to keep, and a cache file that is bad or cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <limits>

#include "common/stamps.hpp"
#include "support/files.hpp"
#include "support/stampcache.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

class StampCacheTest : public ::testing::Test {
protected:
    ScopedTempDir tmp_;
    std::string cache_ = tmp_ / "cache/versions";
};

}  // namespace

TEST_F(StampCacheTest, EveryKindOfChangeChangesTheStamp) {
    std::string prog = tmp_ / "prog";
    std::string other = tmp_ / "other";
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"touched", [&] { ::utimensat(AT_FDCWD, prog.c_str(), nullptr, 0); }},
        {"mode changed", [&] { ::chmod(prog.c_str(), 0700); }},
        {"replaced by the same text", [&] { replacefile(prog, "#!/bin/sh\n"); }},
        {"rewritten in place, same size, old times put back",
         [&] {
             struct stat st {};
             ::stat(prog.c_str(), &st);
             int fd = ::open(prog.c_str(), O_WRONLY);
             ASSERT_EQ(::write(fd, "#!/bin/SH\n", 10), 10);
             ::close(fd);
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, prog.c_str(), times, 0);
         }},
        {"link pointed elsewhere", [&] { ::unlink(prog.c_str()), ::symlink(other.c_str(), prog.c_str()); }},
    };
    writefile(other, "#!/bin/sh\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ::unlink(prog.c_str());
        writefile(prog, "#!/bin/sh\n");
        std::optional<std::string> before = stampcache::stamp(prog);
        ASSERT_TRUE(before);
        EXPECT_EQ(stampcache::stamp(prog), before);
        ASSERT_TRUE(WaitForSettledStamp(prog));
        c.apply();
        EXPECT_NE(stampcache::stamp(prog), before);
    }
    EXPECT_EQ(stampcache::stamp(tmp_ / "missing"), std::nullopt);
}

TEST_F(StampCacheTest, AStampIsSettledOnlyAfterTheClockMovedOn) {
    std::string prog = tmp_ / "prog";
    writefile(prog, "x");
    struct stat st {};
    ASSERT_EQ(::stat(prog.c_str(), &st), 0);
    struct timespec changed = st.st_ctim;
    EXPECT_EQ(stampcache::settled_stamp(prog, changed), std::nullopt);
    struct timespec earlier = {changed.tv_sec - 1, changed.tv_nsec};
    EXPECT_EQ(stampcache::settled_stamp(prog, earlier), std::nullopt);
    // Whole-second change times need the next second to have begun.
    struct timespec later = {changed.tv_sec + (changed.tv_nsec == 0 ? 1 : 0), changed.tv_nsec + 1};
    EXPECT_EQ(stampcache::settled_stamp(prog, later), stampcache::stamp(prog));
    EXPECT_EQ(stampcache::settled_stamp(tmp_ / "missing", later), std::nullopt);
}

// The stamp of an entry itself: nothing there, a file, and a link, whose
// stamp changes with what it leads to as well as with the link.
TEST_F(StampCacheTest, AnEntrysStampCoversALinkAndWhatItLeadsTo) {
    const struct timespec far = {std::numeric_limits<time_t>::max(), 0};
    std::string file = tmp_ / "file", link = tmp_ / "link";
    EXPECT_EQ(stampcache::entry_stamp(file, far), "-");
    EXPECT_EQ(stampcache::entry_stamp(file + "/below", far), "-");
    writefile(file, "x");
    std::optional<std::string> plain = stampcache::entry_stamp(file, far);
    ASSERT_TRUE(plain);
    EXPECT_EQ(stampcache::entry_stamp(file, {0, 0}), std::nullopt);  // changed after "now"

    ASSERT_EQ(::symlink("file", link.c_str()), 0);
    std::optional<std::string> linked = stampcache::entry_stamp(link, far);
    ASSERT_TRUE(linked);
    EXPECT_NE(linked, plain);
    ASSERT_TRUE(WaitForSettledStamp(file));
    writefile(file, "y");
    EXPECT_NE(stampcache::entry_stamp(link, far), linked);
    ::unlink(file.c_str());
    EXPECT_TRUE(ends_with(stampcache::entry_stamp(link, far).value_or(""), ">-"));
}

TEST_F(StampCacheTest, ValuesComeBackForTheirStampOnly) {
    EXPECT_EQ(stampcache::recall(cache_, "tclsh /a b", "1:2"), std::nullopt);
    stampcache::remember(cache_, "tclsh /a b", "1:2", "8.6.13");
    // Fields may hold anything a path or an answer may hold.
    stampcache::remember(cache_, "odd\t\\n\nkey\r", "3:4", "two\nlines\\t");
    EXPECT_EQ(stampcache::recall(cache_, "tclsh /a b", "1:2"), "8.6.13");
    EXPECT_EQ(stampcache::recall(cache_, "tclsh /a b", "1:3"), std::nullopt);
    EXPECT_EQ(stampcache::recall(cache_, "odd\t\\n\nkey\r", "3:4"), "two\nlines\\t");

    // A new stamp replaces the entry of its key rather than adding one.
    stampcache::remember(cache_, "tclsh /a b", "1:3", "8.6.14");
    EXPECT_EQ(stampcache::recall(cache_, "tclsh /a b", "1:2"), std::nullopt);
    EXPECT_EQ(stampcache::recall(cache_, "tclsh /a b", "1:3"), "8.6.14");
    std::string text = readfile(cache_);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;

    // The file keeps the most recent entries and stays small.
    for (int i = 0; i < 40; ++i) stampcache::remember(cache_, std::string("k").append(std::to_string(i)), "s", "v");
    EXPECT_EQ(stampcache::recall(cache_, "k39", "s"), "v");
    EXPECT_EQ(stampcache::recall(cache_, "k8", "s"), "v");
    EXPECT_EQ(stampcache::recall(cache_, "k7", "s"), std::nullopt);
    EXPECT_EQ(stampcache::recall(cache_, "tclsh /a b", "1:3"), std::nullopt);
}

// A run reads one cache more than once: a file changed in place in between,
// to the same size and within one clock tick too, is read again.
TEST_F(StampCacheTest, ACacheChangedInPlaceIsReadAgain) {
    make_directories(file_dirname(cache_));
    for (const std::string value : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(value);
        std::FILE* file = std::fopen(cache_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(("stampcache 1\nk\ts\t" + value + "\n").c_str(), file);
        std::fclose(file);
        EXPECT_EQ(stampcache::recall(cache_, "k", "s"), value);
        EXPECT_EQ(stampcache::recall(cache_, "k", "s"), value);
    }
}

TEST_F(StampCacheTest, ABadCacheFileReadsAsEmptyAndIsRewritten) {
    const char* bad[] = {
        "",
        "garbage\n",
        "stampcache 2\nk\ts\tv\n",
        "stampcache 1\nk\ts\tv",       // cut short
        "stampcache 1\nk\ts\n",        // a field missing
        "stampcache 1\nk\ts\tv\tw\n",  // one too many
        "stampcache 1\nk\ts\tv\\q\n",  // no such escape
        "stampcache 1\nk\ts\tv\\\n",   // an escape cut short
        "stampcache 1\nk\ts\tv\r\n",   // a stray carriage return
        "stampcache 1\n\ts\tv\n",      // no key
        "stampcache 1\nk\ts\tv\n\xff\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        writefile(cache_, text);
        EXPECT_EQ(stampcache::recall(cache_, "k", "s"), std::nullopt);
        stampcache::remember(cache_, "new", "s", "v");
        EXPECT_EQ(readfile(cache_), "stampcache 1\nnew\ts\tv\n");
    }
    writefile(cache_, "stampcache 1\nk\ts\t\n");  // an empty value is a value
    EXPECT_EQ(stampcache::recall(cache_, "k", "s"), "");
}

// Whatever stands where the cache should be, nothing fails and nothing hangs.
TEST_F(StampCacheTest, ACacheThatCannotBeUsedIsPassedOver) {
    make_directories(cache_);
    stampcache::remember(cache_, "k", "s", "v");
    EXPECT_EQ(stampcache::recall(cache_, "k", "s"), std::nullopt);
    EXPECT_TRUE(is_directory(cache_));

    std::string fifo = tmp_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    stampcache::remember(fifo, "k", "s", "v");
    EXPECT_EQ(stampcache::recall(fifo, "k", "s"), std::nullopt);

    writefile(tmp_ / "file", "");
    stampcache::remember(tmp_ / "file/cache", "k", "s", "v");
    EXPECT_EQ(stampcache::recall(tmp_ / "file/cache", "k", "s"), std::nullopt);

    std::string big = tmp_ / "big";
    writefile(big, "stampcache 1\nk\ts\t" + std::string(70000, 'v') + "\n");
    EXPECT_EQ(stampcache::recall(big, "k", "s"), std::nullopt);
}
