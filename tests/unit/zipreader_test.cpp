/*
 * Tests reading ZIP archives by writing them, damaging some, and comparing what comes back.
 * zip::read_raw returns the prefix and the entries with their data still compressed, so that a
 * later zip::write can carry them over, while zip::Reader lists the entries and inflates one at a
 * time on request. Sound archives come from zip::write, malformed ones from craftzip.py or from
 * bytes cut or changed in place. Each test keeps its files in its own ScopedTempDir. Errors are
 * matched by their text, so rewording a message in the reader breaks these tests.
 */
#include "support/zipreader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

// The script's output is one line for the archive's comment, then one line per entry, so entry i
// of the archive is line i + 1 once the text is split.
std::string Dump(const std::string& archive) {
    return proc::capture({"python3", std::string(TAVEL_SOURCE_DIR) + "/tests/tools/zipdump.py", archive});
}

// An archive after a prefix is read back with that prefix, and its entries,
// carried unchanged into another archive after another prefix, read the same
// in both; Info-ZIP and Python find every entry of the whole file.
TEST(ZipReader, PrefixAndEntriesCarryOverUnchanged) {
    ScopedTempDir dir;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "proc p" + std::to_string(i) + " {} { return " + std::to_string(i) + " }\n";
    // Random bytes do not shrink under deflate, so this entry is stored while the repetitive text
    // is deflated. The fixed seed gives the same bytes on every run.
    std::string noise(3000, '\0');
    std::mt19937 gen(7);
    for (auto& c : noise) c = static_cast<char>(gen());
    writefile(dir / "text.tcl", text);
    WriteBytes(dir / "noise.bin", noise);
    ::chmod((dir / "noise.bin").c_str(), 0755);

    zip::Options first;
    // The length is explicit because the prefix holds a NUL: 15 characters up to the newline, then
    // three binary bytes, make 18. Without it the string would end at the NUL.
    first.prefix = std::string("#!/bin/runtime\n\0\x01\x02", 18);
    first.fixed_time = 1700000000;
    zip::write(dir / "a.kit", {{"lib/text.tcl", dir / "text.tcl"}, {"lib/noise.bin", dir / "noise.bin"}}, first);

    zip::Contents a = zip::read_raw(dir / "a.kit");
    EXPECT_EQ(a.prefix, first.prefix);
    // An ASSERT, since the lines below index the entries and must not run on a shorter list.
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].name, "lib/text.tcl");
    EXPECT_TRUE(a.entries[0].deflated);
    EXPECT_EQ(a.entries[0].size, text.size());
    // The mask drops the file type bits and leaves only the permissions.
    EXPECT_EQ(a.entries[1].mode & 0777, 0755u);

    zip::Options second;
    second.prefix = "another, longer prefix\n";
    second.carried = a.entries;
    second.mode = 0755;
    writefile(dir / "main.tcl", "puts hi\n");
    // Two carried entries plus one file make 3. The carried ones come first, so main.tcl is entry
    // 2 below.
    EXPECT_EQ(zip::write(dir / "b.kit", {{"main.tcl", dir / "main.tcl"}}, second), 3u);
    zip::Contents b = zip::read_raw(dir / "b.kit");
    EXPECT_EQ(b.prefix, second.prefix);
    ASSERT_EQ(b.entries.size(), 3u);
    // This compares the deflated bytes themselves, so inflating and compressing again with another
    // result would show here.
    EXPECT_EQ(b.entries[0].data, a.entries[0].data);
    EXPECT_EQ(b.entries[2].name, "main.tcl");

    StringList dump_a = split(Dump(dir / "a.kit"), '\n'), dump_b = split(Dump(dir / "b.kit"), '\n');
    ASSERT_EQ(dump_b.size(), 4u);  // the comment line, then the entries
    // A dump line includes the time stamp, mode and method, so the entry must keep the time fixed
    // in the first archive although the second write sets none.
    EXPECT_EQ(dump_b[1], dump_a[1]);
    EXPECT_EQ(dump_b[2], dump_a[2]);
    proc::Result t = proc::run(
        {.argv = {"unzip", "-tq", dir / "b.kit"}, .out = proc::Output::Capture, .err = proc::Errors::Capture});
    EXPECT_TRUE(t.exited_ok()) << t.out << t.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "b.kit").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0100, 0100u);
}

// Hostile and damaged archives are refused before anything is read or
// allocated for their entries, naming what is wrong.
TEST(ZipReader, RefusesHostileArchives) {
    ScopedTempDir dir;
    // The kind is both the argument that tells craftzip.py what to build and the stem of the file
    // name; the message is what follows the quoted path in the error.
    struct Case {
        std::string kind, message;
    } cases[] = {
        {"huge64", "is a damaged ZIP archive: entry \"lib/huge.tcl\" declares more bytes than the archive holds"},
        {"encrypted", "holds an encrypted entry \"lib/secret.tcl\""},
        {"climbing", "holds an entry whose name leads out of the archive: \"../../evil.txt\""},
        {"absolute", "holds an entry whose name leads out of the archive: \"/abs.txt\""},
        {"zero", "is a damaged ZIP archive: the central directory holds more than its end record counts"},
        {"overlapping", "is a damaged ZIP archive: entries \"lib/a.tcl\" and \"lib/b.tcl\" overlap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string file = dir / (c.kind + ".zip");
        proc::capture({"python3", std::string(TAVEL_SOURCE_DIR) + "/tests/tools/craftzip.py", c.kind, file});
        EXPECT_EQ(ErrorOf([&] { zip::read_raw(file); }).message(), "\"" + file + "\" " + c.message);
    }
}

// A ZIP64 archive reads back whole; cut short it is no archive, and cut
// through its central directory it is a damaged one.
TEST(ZipReader, CutArchivesAreDamaged) {
    ScopedTempDir dir;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "set line" + std::to_string(i) + " {some text}\n";
    writefile(dir / "a.tcl", text);
    zip::Options options;
    options.prefix = "#!/bin/runtime\n";
    // The classic end record counts entries in 16 bits, at most 65535, so 70000 carried entries
    // force the ZIP64 records. With a.tcl written after them the total is 70001.
    for (int i = 0; i < 70000; ++i) options.carried.push_back({.name = "f" + std::to_string(i), .mode = 0100644});
    zip::write(dir / "whole.zip", {{"a.tcl", dir / "a.tcl"}}, options);
    zip::Contents whole = zip::read_raw(dir / "whole.zip");
    EXPECT_EQ(whole.prefix, options.prefix);
    ASSERT_EQ(whole.entries.size(), 70001u);
    EXPECT_EQ(whole.entries.back().name, "a.tcl");

    std::string bytes = readbytes(dir / "whole.zip");
    // The signature of a central directory header. The directory follows all entry data, so the
    // last match is the header of the last entry, a.tcl.
    std::size_t last = bytes.rfind(std::string("PK\x01\x02", 4));
    std::string file = dir / "cut.zip";
    // The end record without a comment is 22 bytes long. Dropping it leaves the ZIP64 records in
    // place, but nothing at the end to find them by.
    WriteBytes(file, bytes.substr(0, bytes.size() - 22));
    EXPECT_EQ(ErrorOf([&] { zip::read_raw(file); }).message(), "\"" + file + "\" is not a ZIP archive");
    // A cut through the central directory, the end records kept.
    for (std::size_t from : {last + 10, last - 5000}) {
        SCOPED_TRACE(from);
        // Ten bytes vanish from inside the directory, once in its last header and once well before
        // it. All that follows moves down by ten, so the end records no longer agree with where
        // things are.
        WriteBytes(file, bytes.substr(0, from) + bytes.substr(from + 10));
        std::string message = ErrorOf([&] { zip::read_raw(file); }).message();
        EXPECT_TRUE(starts_with(message, "\"" + file + "\" is a damaged ZIP archive: ")) << message;
    }
}

// The entry reader gives each entry's bytes, checked against the declared
// size and checksum, and refuses an encrypted entry before reading it.
TEST(ZipReader, ReaderInflatesAndChecksEachEntry) {
    ScopedTempDir dir;
    std::string text, noise(5000, '\0');
    for (int i = 0; i < 3000; ++i) text += "lappend result " + std::to_string(i * 7) + "\n";
    std::mt19937 gen(3);
    for (auto& c : noise) c = static_cast<char>(gen());
    writefile(dir / "text", text);
    WriteBytes(dir / "noise", noise);
    // Pieces of 4 KB: the text is one joined deflate stream.
    zip::write(dir / "a.zip", {{"text", dir / "text"}, {"noise", dir / "noise"}}, {.piece_size = 4096});
    {
        zip::Reader reader(dir / "a.zip");
        ASSERT_EQ(reader.entries().size(), 2u);
        EXPECT_EQ(reader.entries()[0].size, text.size());
        EXPECT_EQ(reader.entries()[1].mode & 0777, 0644u);
        // The second argument is the most bytes the caller accepts. A limit equal to the entry's
        // size passes; one byte less, tried below, is reported as damage.
        EXPECT_EQ(reader.read(0, text.size()), text);
        int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // The bytes go to a descriptor that the caller opens and closes. The noise is longer than
        // one 4096-byte piece, so a stored entry spanning two pieces is covered too.
        reader.extract(1, fd);
        ::close(fd);
        EXPECT_TRUE(readbytes(dir / "out") == noise);
        EXPECT_EQ(ErrorOf([&] { reader.read(0, text.size() - 1); }).message(),
                  "\"" + dir / "a.zip" + "\": entry \"text\" is damaged");
    }
    // A changed byte in the stored entry fails its checksum.
    std::string bytes = readbytes(dir / "a.zip");
    // Stored data stands in the archive as it is, so its first 16 bytes locate it. Flipping one
    // bit keeps the size the same, which leaves only the checksum to notice.
    bytes[bytes.find(noise.substr(0, 16)) + 100] ^= 1;
    WriteBytes(dir / "b.zip", bytes);
    // Opening succeeds despite the damage, as contents are checked only when an entry is read; the
    // intact entry before it still reads whole.
    zip::Reader damaged(dir / "b.zip");
    EXPECT_EQ(damaged.read(0, UINT64_MAX), text);
    EXPECT_EQ(ErrorOf([&] { damaged.read(1, UINT64_MAX); }).message(),
              "\"" + dir / "b.zip" + "\": entry \"noise\" is damaged");

    proc::capture({"python3", std::string(TAVEL_SOURCE_DIR) + "/tests/tools/craftzip.py", "encrypted", dir / "e.zip"});
    // Unlike zip::read_raw, which refuses the whole archive, the Reader opens it and lists the
    // entry with its flag set; only reading that entry fails.
    zip::Reader encrypted(dir / "e.zip");
    ASSERT_EQ(encrypted.entries().size(), 1u);
    EXPECT_TRUE(encrypted.entries()[0].encrypted);
    EXPECT_EQ(ErrorOf([&] { encrypted.read(0, UINT64_MAX); }).message(),
              "\"" + dir / "e.zip" + "\": entry \"lib/secret.tcl\" is damaged");
}

// A file that opens but has no ZIP structure and a file that cannot be opened give different
// errors, the second carrying the system's reason.
TEST(ZipReader, RefusesWhatIsNoArchive) {
    ScopedTempDir dir;
    writefile(dir / "plain", "no archive here\n");
    EXPECT_EQ(ErrorOf([&] { zip::read_raw(dir / "plain"); }).message(),
              "\"" + (dir / "plain") + "\" is not a ZIP archive");
    EXPECT_EQ(ErrorOf([&] { zip::read_raw(dir / "missing"); }).message(),
              "couldn't open \"" + (dir / "missing") + "\": no such file or directory");
}

}  // namespace
