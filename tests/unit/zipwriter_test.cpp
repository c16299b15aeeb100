#include "support/zipwriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "../tools/zipdump.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

std::string Random(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string Text(size_t lines) {
    std::string s;
    for (size_t i = 0; i < lines; ++i) s += "proc p" + std::to_string(i) + " {args} { return [llength $args] }\n";
    return s;
}

// Python's zipfile reading the archive: one line per entry (see zipdump.py),
// after a line with the comment.
StringList PythonDump(const std::string& archive) {
    std::string out = proc::capture({"python3", std::string(TAVEL_SOURCE_DIR) + "/tests/tools/zipdump.py", archive});
    return split(out, '\n');
}

std::string Line(const std::string& name, const std::string& mode, int method, const std::string& data,
                 const std::string& stamp) {
    return name + "\t" + mode + "\t" + std::to_string(method) + "\t3\t" + stamp + "\t" + std::to_string(data.size()) +
           "\t" + zipdump_content(data);
}

std::string LocalStamp(std::time_t t, bool utc) {
    std::tm tm{};
    utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);
    return buf;
}

void SetMtime(const std::string& path, std::time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void UnzipTest(const std::string& archive) {
    proc::Result r =
        proc::run({.argv = {"unzip", "-t", archive}, .out = proc::Output::Capture, .err = proc::Errors::Capture});
    EXPECT_TRUE(r.exited_ok()) << r.out << r.err;
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
}

class ZipWriterTest : public ::testing::Test {
protected:
    ScopedTempDir dir;
    std::string put(const std::string& name, const std::string& data, mode_t mode = 0644) {
        std::string path = dir / name;
        WriteBytes(path, data);
        ::chmod(path.c_str(), mode);
        SetMtime(path, k_mtime);
        return path;
    }
    static constexpr std::time_t k_mtime = 1700000000;
};

// Entries come out in the order given whatever the threads finish first, each
// deflated when that is smaller and stored otherwise, with its mode; both
// independent readers accept the archive.
TEST_F(ZipWriterTest, EntriesInGivenOrderStoredOrDeflatedWithModes) {
    struct Case {
        std::string name;
        std::string data;
        mode_t mode;
        int method;
    };
    std::vector<Case> cases = {
        {"z/script", "#!/bin/sh\necho hello hello hello hello hello hello hello hello\n", 0755, 8},
        {"random.bin", Random(4096, 1), 0644, 0},
        {"empty", "", 0600, 0},
        {"one", "x", 0644, 0},
        {"docs/caf\xc3\xa9.txt", Text(300), 0444, 8},
    };
    // Many more small files, so that the workers race each other.
    for (int i = 0; i < 300; ++i)
        cases.push_back(
            {"many/f" + std::to_string(299 - i), i % 3 ? Text(3 + i % 40) : Random(100 + i, i), 0644, i % 3 ? 8 : 0});

    std::vector<zip::Entry> entries;
    StringList expected{"comment:"};
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string file = put(std::to_string(i) + ".in", cases[i].data, cases[i].mode);
        entries.push_back({.name = cases[i].name, .file = file});
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(S_IFREG | cases[i].mode));
        expected.push_back(Line(cases[i].name, mode, cases[i].method, cases[i].data, LocalStamp(k_mtime, false)));
    }
    std::string archive = dir / "out.zip";
    EXPECT_EQ(zip::write(archive, entries, {.jobs = 8}), cases.size());

    EXPECT_EQ(PythonDump(archive), expected);
    UnzipTest(archive);

    // With (almost) no memory to spare the workers go one entry at a time
    // behind the writer, and the archive is the same.
    std::string bytes = readbytes(archive);
    zip::write(archive, entries, {.jobs = 8, .memory_budget = 1});
    EXPECT_EQ(readbytes(archive), bytes);
}

// With a fixed time every entry carries it (as UTC), so equal trees give equal
// bytes even when the files' own times differ.
TEST_F(ZipWriterTest, FixedTimeMakesArchivesIdentical) {
    std::string a = put("a.txt", Text(50));
    std::string b = put("b.bin", Random(3000, 7));
    std::vector<zip::Entry> entries{{.name = "p/a.txt", .file = a}, {.name = "p/b.bin", .file = b}};
    const std::int64_t epoch = 1234567890;

    zip::write(dir / "1.zip", entries, {.fixed_time = epoch});
    SetMtime(a, 1600000000);
    SetMtime(b, 1500000000);
    zip::write(dir / "2.zip", entries, {.fixed_time = epoch, .jobs = 1});
    EXPECT_EQ(readbytes(dir / "1.zip"), readbytes(dir / "2.zip"));

    StringList dump = PythonDump(dir / "2.zip");
    ASSERT_EQ(dump.size(), 3u);
    EXPECT_EQ(split(dump[1], '\t')[4], LocalStamp(epoch, true));

    // Without it, each entry has its file's modification time.
    zip::write(dir / "3.zip", entries);
    dump = PythonDump(dir / "3.zip");
    ASSERT_EQ(dump.size(), 3u);
    EXPECT_EQ(split(dump[1], '\t')[4], LocalStamp(1600000000, false));
    EXPECT_EQ(split(dump[2], '\t')[4], LocalStamp(1500000000, false));
}

// Whatever is not a regular file when its turn comes is left out; a FIFO is
// not waited on.
TEST_F(ZipWriterTest, LeavesOutMissingFilesLinksAndSpecialFiles) {
    std::string good = put("good", "good");
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "broken").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    make_directories(dir / "subdir");
    ASSERT_EQ(::symlink(good.c_str(), (dir / "link").c_str()), 0);
    std::vector<zip::Entry> entries{
        {.name = "missing", .file = dir / "missing"},
        {.name = "broken", .file = dir / "broken"},
        {.name = "fifo", .file = dir / "fifo"},
        {.name = "subdir", .file = dir / "subdir"},
        {.name = "good", .file = good},
        {.name = "link", .file = dir / "link"},
    };
    EXPECT_EQ(zip::write(dir / "out.zip", entries), 2u);
    StringList dump = PythonDump(dir / "out.zip");
    ASSERT_EQ(dump.size(), 3u);
    EXPECT_EQ(split(dump[1], '\t')[0], "good");
    // A link to a regular file holds the file's bytes and mode.
    EXPECT_EQ(split(dump[2], '\t')[0], "link");
    EXPECT_EQ(split(dump[2], '\t')[1], "100644");
    EXPECT_EQ(split(dump[2], '\t')[6], zipdump_content("good"));
}

// A file that cannot be read fails the run with the system's error; the
// archive that was there stays as it was and no temporary file is left.
TEST_F(ZipWriterTest, FailureLeavesEarlierArchiveIntact) {
    std::string good = put("good", Text(10));
    std::string archive = dir / "out.zip";
    zip::write(archive, {{.name = "good", .file = good}});
    std::string before = readbytes(archive);

    // Root reads every mode-000 file; the kernel's write-only knobs stay closed to it.
    std::string unreadable = ::geteuid() == 0 ? "/proc/sys/vm/drop_caches" : put("secret", "x", 0);
    int probe = ::open(unreadable.c_str(), O_RDONLY);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "no unreadable file available";
    }
    std::vector<zip::Entry> entries{{.name = "good", .file = good}, {.name = "bad", .file = unreadable}};
    Error e = ErrorOf([&] { zip::write(archive, entries); });
    EXPECT_EQ(e.message(), "couldn't open \"" + unreadable + "\": permission denied");
    EXPECT_EQ(e.code(), (std::vector<std::string>{"POSIX", "EACCES", "permission denied"}));
    EXPECT_EQ(readbytes(archive), before);

    StringList left;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) left.push_back(f.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (StringList{"good", "out.zip"})) << (::geteuid() == 0 ? "" : "secret expected too");
}

// Files larger than a piece are compressed in pieces that join into one
// deflate stream, still deflated only when that pays; the bytes do not depend
// on the number of threads.
TEST_F(ZipWriterTest, LargeFilesInPiecesMakeOneStream) {
    std::string text = Text(2000), noise = Random(50000, 3);
    std::vector<zip::Entry> entries{{.name = "text", .file = put("text", text)},
                                    {.name = "noise", .file = put("noise", noise)},
                                    {.name = "small", .file = put("small", "small")},
                                    {.name = "exact", .file = put("exact", text.substr(0, 2000))}};
    zip::write(dir / "out.zip", entries, {.jobs = 8, .piece_size = 1000});
    StringList dump = PythonDump(dir / "out.zip");
    std::string stamp = LocalStamp(k_mtime, false);
    EXPECT_EQ(dump, (StringList{"comment:", Line("text", "100644", 8, text, stamp),
                                Line("noise", "100644", 0, noise, stamp), Line("small", "100644", 0, "small", stamp),
                                Line("exact", "100644", 8, text.substr(0, 2000), stamp)}));
    UnzipTest(dir / "out.zip");
    std::string bytes = readbytes(dir / "out.zip");
    zip::write(dir / "out.zip", entries, {.jobs = 1, .piece_size = 1000});
    EXPECT_EQ(readbytes(dir / "out.zip"), bytes);
}

// A link standing where the archive goes is replaced, never written through;
// an existing archive's permission bits are kept.
TEST_F(ZipWriterTest, ReplacesLinkAndKeepsPermissions) {
    std::string file = put("file", "data");
    std::string victim = put("victim", "keep me");
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "link.zip").c_str()), 0);
    zip::write(dir / "link.zip", {{.name = "file", .file = file}});
    EXPECT_EQ(readfile(victim), "keep me");
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link.zip").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    ::chmod((dir / "link.zip").c_str(), 0640);
    zip::write(dir / "link.zip", {{.name = "file", .file = file}});
    ASSERT_EQ(::stat((dir / "link.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // One the user may not write is left alone (root may write anything).
    if (::geteuid() != 0) {
        ::chmod((dir / "link.zip").c_str(), 0444);
        std::string before = readbytes(dir / "link.zip");
        Error e = ErrorOf([&] { zip::write(dir / "link.zip", {{.name = "other", .file = victim}}); });
        EXPECT_EQ(e.message(), "couldn't open \"" + dir / "link.zip" + "\": permission denied");
        EXPECT_EQ(readbytes(dir / "link.zip"), before);
    }
}

// Names are kept as their bytes: valid UTF-8 beyond ASCII is flagged as
// such, anything else is not (Python then reads it as code page 437), and
// unzip restores the bytes.
TEST_F(ZipWriterTest, NamesKeepTheirBytes) {
    std::string latin1 = "caf\xe9.txt", utf8 = "caf\xc3\xa9.txt";
    std::vector<zip::Entry> entries{{.name = latin1, .file = put("a", "latin-1")},
                                    {.name = utf8, .file = put("b", "utf-8")},
                                    {.name = "plain.txt", .file = put("c", "ascii")}};
    zip::write(dir / "out.zip", entries);
    StringList dump = PythonDump(dir / "out.zip");
    ASSERT_EQ(dump.size(), 4u);
    EXPECT_EQ(split(dump[1], '\t')[0], "caf\xce\x98.txt");  // 0xe9 in code page 437
    EXPECT_EQ(split(dump[2], '\t')[0], utf8);
    std::string bytes = readbytes(dir / "out.zip");
    auto flags = [&](const std::string& name) {
        size_t at = bytes.find(name);
        EXPECT_NE(at, std::string::npos);
        return static_cast<unsigned char>(bytes[at - 30 + 7]) >> 3 & 1;  // bit 11 of the local header's flags
    };
    EXPECT_EQ(flags(latin1), 0);
    EXPECT_EQ(flags(utf8), 1);
    EXPECT_EQ(flags("plain.txt"), 0);
    make_directories(dir / "x");
    proc::Result r = proc::run({.argv = {"unzip", "-q", dir / "out.zip", "-d", dir / "x"},
                                .out = proc::Output::Capture,
                                .err = proc::Errors::Capture});
    EXPECT_TRUE(r.exited_ok()) << r.out << r.err;
    EXPECT_EQ(readfile(dir / ("x/" + latin1)), "latin-1");
    EXPECT_EQ(readfile(dir / ("x/" + utf8)), "utf-8");
}

// More entries than the classic end record counts: the ZIP64 end records
// carry the count, and Info-ZIP and Python read every entry.
TEST_F(ZipWriterTest, SeventyThousandEntriesGetZip64EndRecords) {
    zip::Options options;
    for (int i = 0; i < 70000; ++i) options.carried.push_back({.name = "d/f" + std::to_string(i), .mode = 0100644});
    EXPECT_EQ(zip::write(dir / "many.zip", {{.name = "last", .file = put("last", "the end")}}, options), 70001u);
    UnzipTest(dir / "many.zip");
    StringList dump = PythonDump(dir / "many.zip");
    ASSERT_EQ(dump.size(), 70002u);
    EXPECT_EQ(split(dump[70001], '\t')[0], "last");
    EXPECT_EQ(split(dump[70001], '\t')[6], zipdump_content("the end"));
}

// The raw deflate stream of `count` times 258 zero bytes and one more: a
// literal, then copies of 258 at distance 1, in one block of fixed codes.
std::string Zeros(std::uint64_t count) {
    std::string out;
    std::uint32_t bits = 0;
    int n = 0;
    auto put = [&](std::uint32_t value, int width) {  // value's bits, lowest first
        bits |= value << n;
        n += width;
        while (n >= 8) {
            out += static_cast<char>(bits & 0xff);
            bits >>= 8;
            n -= 8;
        }
    };
    auto code = [&](std::uint32_t value, int width) {  // Huffman codes go highest bit first
        for (int i = width - 1; i >= 0; --i) put(value >> i & 1, 1);
    };
    put(1, 1);      // the last block
    put(1, 2);      // of fixed codes
    code(0x30, 8);  // the literal 0
    for (std::uint64_t i = 0; i < count; ++i) {
        code(0xc5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    code(0, 7);  // end of block
    if (n > 0) out += static_cast<char>(bits & 0xff);
    return out;
}

// The CRC-32 of `n` zero bytes.
std::uint32_t ZeroCrc(std::uint64_t n) {
    std::uint32_t crc = 0, block = crc32(0, reinterpret_cast<const Bytef*>("\0"), 1);
    for (std::uint64_t size = 1; n > 0; n >>= 1, block = crc32_combine(block, block, size), size *= 2)
        if (n & 1) crc = crc32_combine(crc, block, size);
    return crc;
}

// An entry of more than 4 GiB carries its sizes in ZIP64 fields, and the
// entry after it is still found and read.
TEST_F(ZipWriterTest, HugeEntryGetsZip64Sizes) {
    const std::uint64_t repeats = (std::uint64_t{1} << 32) / 258 + 10;
    zip::RawEntry huge{.name = "zeros",
                       .mode = 0100644,
                       .deflated = true,
                       .size = 1 + 258 * repeats,
                       .crc = ZeroCrc(1 + 258 * repeats),
                       .data = Zeros(repeats)};
    zip::write(dir / "huge.zip", {{.name = "after", .file = put("after", "after the zeros")}}, {.carried = {huge}});
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist(): print(i.filename, i.file_size, i.compress_size, i.header_offset)\n"
        "print(z.read('after').decode())\n";
    std::string out = proc::capture({"python3", "-c", script, dir / "huge.zip"});
    EXPECT_EQ(out, "zeros " + std::to_string(huge.size) + " " + std::to_string(huge.data.size()) + " 0\nafter 15 15 " +
                       std::to_string(30 + 5 + 20 + huge.data.size()) + "\nafter the zeros");
}

TEST(ZipDosTime, FieldsAndClamping) {
    struct Case {
        std::int64_t seconds;
        unsigned year, month, day, hour, minute, second;
    } cases[] = {
        {1234567890, 2009, 2, 13, 23, 31, 30},
        {1234567891, 2009, 2, 13, 23, 31, 30},   // two-second resolution
        {0, 1980, 1, 1, 0, 0, 0},                // before 1980
        {7000000000, 2107, 12, 31, 23, 59, 58},  // after 2107
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::uint32_t t = zip::dos_time(c.seconds, true);
        EXPECT_EQ((t >> 25) + 1980, c.year);
        EXPECT_EQ((t >> 21) & 15, c.month);
        EXPECT_EQ((t >> 16) & 31, c.day);
        EXPECT_EQ((t >> 11) & 31, c.hour);
        EXPECT_EQ((t >> 5) & 63, c.minute);
        EXPECT_EQ((t & 31) * 2, c.second);
    }
}

}  // namespace
