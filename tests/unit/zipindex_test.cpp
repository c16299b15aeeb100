/*
 * Lays out ZIP archives byte by byte in memory, indexes them through a read callback, and compares
 * the index with the positions noted while building. Damage tests build a good archive, overwrite
 * chosen fields at those positions, and expect one exact message and no records. An archive
 * written by Python checks the index against a layout not made here. The last test covers which
 * entry names count as relative.
 */
#include "support/zipindex.hpp"

#include <cstring>
#include <functional>

#include "support/files.hpp"
#include "support/process.hpp"
#include "test_support.hpp"

namespace {

// Appends the low n bytes of v, lowest first, as ZIP stores its numbers: 0x04034b50 in four bytes
// becomes 50 4b 03 04, which begins with "PK".
void Put(std::string& s, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Overwrites in place, so the length and all noted positions stay right. The n bytes from `at`
// must already exist in the string.
void PutAt(std::string& s, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A ZIP archive of stored entries after `prefix`, laid out by hand so that a
// test can damage any field: where each record begins is kept.
struct Built {
    std::string bytes;
    // Element i of each belongs to entry i. Positions count from the start of `bytes`, prefix
    // included, even when the archive's own offsets do not.
    std::vector<std::size_t> local, central;
    std::size_t end = 0;
};

// Local headers with their data come first, then the central directory, then the end record, since
// each later part records where earlier ones lie.
Built Build(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& prefix = "",
            bool offsets_from_file = true, const std::string& comment = "") {
    Built b;
    b.bytes = prefix;
    // Subtracted from each recorded offset. After a 15-byte prefix the first local header is
    // recorded as 15 when offsets count from the file, and as 0 when they count from the archive.
    const std::size_t base = offsets_from_file ? 0 : prefix.size();
    for (const auto& [name, data] : entries) {
        b.local.push_back(b.bytes.size());
        Put(b.bytes, 0x04034b50, 4);
        Put(b.bytes, 10, 2);  // version needed
        Put(b.bytes, 0, 2);   // flags
        Put(b.bytes, 0, 2);   // stored
        Put(b.bytes, 0, 4);   // time
        Put(b.bytes, 0, 4);   // crc: the index leaves it to the reader
        // Compressed and plain size are equal because the entries are stored.
        Put(b.bytes, data.size(), 4);
        Put(b.bytes, data.size(), 4);
        Put(b.bytes, name.size(), 2);
        Put(b.bytes, 0, 2);
        b.bytes += name + data;
    }
    const std::size_t cd = b.bytes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        b.central.push_back(b.bytes.size());
        Put(b.bytes, 0x02014b50, 4);
        // The high byte, 3, names Unix as the host, which gives the mode in the external
        // attributes its meaning.
        Put(b.bytes, 3 << 8 | 20, 2);  // made on Unix
        Put(b.bytes, 10, 2);
        Put(b.bytes, 0, 2);
        Put(b.bytes, 0, 2);
        Put(b.bytes, 0, 4);
        Put(b.bytes, 0, 4);
        Put(b.bytes, data.size(), 4);
        Put(b.bytes, data.size(), 4);
        Put(b.bytes, name.size(), 2);
        Put(b.bytes, 0, 2);  // extra
        Put(b.bytes, 0, 2);  // comment
        Put(b.bytes, 0, 2);  // disk
        Put(b.bytes, 0, 2);  // internal
        // The mode sits in the upper 16 bits. The 64-bit type is needed because 0100644 shifted by
        // 16 is 2175008768, more than a 32-bit int holds.
        Put(b.bytes, std::uint64_t{0100644} << 16, 4);
        Put(b.bytes, b.local[i] - base, 4);
        b.bytes += name;
    }
    b.end = b.bytes.size();
    Put(b.bytes, 0x06054b50, 4);
    Put(b.bytes, 0, 2);
    Put(b.bytes, 0, 2);
    Put(b.bytes, entries.size(), 2);
    Put(b.bytes, entries.size(), 2);
    Put(b.bytes, b.end - cd, 4);
    Put(b.bytes, cd - base, 4);
    Put(b.bytes, comment.size(), 2);
    b.bytes += comment;
    return b;
}

zip::Index IndexOf(const std::string& bytes) {
    return zip::index(bytes.size(), [&](std::uint64_t offset, std::size_t length, unsigned char* out) {
        // The order matters: once the offset is known to be within the bytes, the subtraction
        // cannot wrap, and no sum of offset and length is formed that could overflow.
        if (offset > bytes.size() || length > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, length);
        return true;
    });
}

// The damage cases rely on this order and these lengths: entry 1 holds 7 bytes, entry 2 holds 8,
// and both names have 9 characters.
const std::vector<std::pair<std::string, std::string>> k_entries = {
    {"lib/", ""}, {"lib/a.tcl", "puts a\n"}, {"lib/b.tcl", "puts bb\n"}};

// Each entry's bytes are where the index says, after any prefix, whether the
// offsets count from the file or from the archive, and a comment holding an
// end record of its own does not mislead it.
TEST(ZipIndex, FindsEveryEntryWhereItLies) {
    // With its 18 zero bytes this is a full 22-byte end record that declares no comment, yet 8
    // more bytes follow it, so it does not reach the end of the file as a real one must.
    std::string fake_end;
    Put(fake_end, 0x06054b50, 4);
    fake_end += std::string(18, '\0') + "and more";
    struct Case {
        const char* what;
        std::string prefix;
        bool from_file;
        std::string comment;
    } cases[] = {
        {"plain", "", true, ""},
        {"after a program, offsets from the file", "#!/bin/runtime\n" + std::string(100, '\x7f'), true, ""},
        {"after a program, offsets from the archive", "#!/bin/runtime\n", false, ""},
        {"with a comment", "", true, "a comment"},
        {"with an end record in its comment", "xx", false, fake_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Built b = Build(k_entries, c.prefix, c.from_file, c.comment);
        zip::Index index = IndexOf(b.bytes);
        ASSERT_TRUE(index.found);
        EXPECT_EQ(index.damage, "");
        EXPECT_EQ(index.start, c.prefix.size());
        ASSERT_EQ(index.records.size(), k_entries.size());
        for (std::size_t i = 0; i < k_entries.size(); ++i) {
            const zip::Record& r = index.records[i];
            EXPECT_EQ(r.name, k_entries[i].first);
            // Compared with the position in the whole file, so offsets that count from the archive
            // must have been moved by the prefix.
            EXPECT_EQ(r.header, b.local[i]);
            EXPECT_EQ(b.bytes.substr(r.data, r.compressed), k_entries[i].second);
            EXPECT_EQ(r.unix_mode(), 0100644u);
        }
        // Build gives "lib/" the mode of a plain file too, so the mode cannot be what marks it as
        // a directory.
        EXPECT_TRUE(index.records[0].directory());
    }
    // An archive of no entries begins at its central directory.
    zip::Index none = IndexOf(Build({}, "prefix").bytes);
    EXPECT_TRUE(none.found);
    EXPECT_EQ(none.damage, "");
    EXPECT_EQ(none.start, 6u);
}

TEST(ZipIndex, NoEndRecordIsNoArchive) {
    std::string whole = Build(k_entries).bytes;
    // The last two miss by their tail: one cuts the end record by a byte, the other adds bytes
    // that its zero comment length does not cover.
    for (const std::string& bytes : {std::string(), std::string("short"), std::string(5000, 'x'),
                                     whole.substr(0, whole.size() - 1), whole + "trailing"}) {
        zip::Index index = IndexOf(bytes);
        EXPECT_FALSE(index.found) << bytes.size();
        EXPECT_TRUE(index.records.empty());
    }
}

// Every damage is told, and a damaged archive offers no entries at all.
TEST(ZipIndex, DamageIsToldAndOffersNothing) {
    const std::string prefix = "#!runtime\n";
    struct Case {
        const char* damage;
        std::function<void(Built&)> spoil;
    } cases[] = {
        // Entries laid over each other: b's central record also names a's
        // header, or a claims b's bytes as well as its own.
        {"entries \"lib/a.tcl\" and \"lib/a.tcl\" overlap",
         [](Built& b) {
             // Offset, both sizes and name are all changed to a's, so that b's record agrees with
             // the local header it now points to and the overlap is the only fault left.
             PutAt(b.bytes, b.central[2] + 42, b.local[1], 4);
             PutAt(b.bytes, b.central[2] + 20, 7, 4);
             PutAt(b.bytes, b.central[2] + 24, 7, 4);
             b.bytes.replace(b.central[2] + 46, 9, "lib/a.tcl");
         }},
        {"entries \"lib/a.tcl\" and \"lib/b.tcl\" overlap",
         [](Built& b) {
             // From a's data, 7 bytes of its own and b's 39-byte local header make 46, so 47
             // reaches the first byte of b's data. Both sizes change together, as a stored entry
             // with unequal sizes gives another message.
             PutAt(b.bytes, b.central[1] + 20, 7 + 40, 4);
             PutAt(b.bytes, b.central[1] + 24, 7 + 40, 4);
         }},
        // Truncated: the file lost its start, or an entry claims bytes up to
        // and past the central directory.
        {"the central directory does not fit in the file", [&](Built& b) { b.bytes.erase(0, prefix.size() + 1); }},
        {"entry \"lib/b.tcl\" declares more bytes than the archive holds",
         [](Built& b) {
             PutAt(b.bytes, b.central[2] + 20, 1000, 4);
             PutAt(b.bytes, b.central[2] + 24, 1000, 4);
         }},
        {"entry \"lib/a.tcl\" declares a size that its bytes cannot hold",
         [](Built& b) { PutAt(b.bytes, b.central[1] + 24, 8, 4); }},
        {"entry \"lib/a.tcl\" declares a size that its bytes cannot hold",
         [](Built& b) {
             // Deflate expands at most about 1032 to 1, so 7 bytes yield some 7224 at the very
             // most.
             PutAt(b.bytes, b.central[1] + 10, 8, 2);  // deflated: 7 bytes cannot make 8000
             PutAt(b.bytes, b.central[1] + 24, 8000, 4);
         }},
        {"entry \"lib/a.tcl\" lies outside the archive", [](Built& b) { PutAt(b.bytes, b.central[1] + 42, b.end, 4); }},
        {"the local header of entry \"lib/a.tcl\" is missing",
         [](Built& b) { PutAt(b.bytes, b.local[1], 0x12345678, 4); }},
        {"the local header of entry \"lib/b.tcl\" does not match",
         [](Built& b) { b.bytes[b.local[2] + 30 + 4] = 'X'; }},
        {"the central directory is cut short", [](Built& b) { b.bytes[b.central[2]] = 'X'; }},
        {"the central directory is cut short",
         [](Built& b) {
             // Both counts are raised alike; changing just one gives "the end record is damaged"
             // instead.
             PutAt(b.bytes, b.end + 8, 0xffff, 2);
             PutAt(b.bytes, b.end + 10, 0xffff, 2);
         }},
        {"the end record is damaged", [](Built& b) { PutAt(b.bytes, b.end + 8, 2, 2); }},
        {"the central directory holds more than its end record counts",
         [](Built& b) {
             PutAt(b.bytes, b.end + 8, 2, 2);
             PutAt(b.bytes, b.end + 10, 2, 2);
         }},
        {"it spans several disks", [](Built& b) { PutAt(b.bytes, b.end + 4, 1, 2); }},
        {"it spans several disks", [](Built& b) { PutAt(b.bytes, b.central[0] + 34, 1, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Built afresh for each case, because spoiling changes the bytes in place.
        Built b = Build(k_entries, prefix);
        c.spoil(b);
        zip::Index index = IndexOf(b.bytes);
        // Damage still counts as found, which sets it apart from a file that is no archive.
        EXPECT_TRUE(index.found);
        EXPECT_EQ(index.damage, c.damage);
        EXPECT_TRUE(index.records.empty());
    }
}

TEST(ZipIndex, AFileThatCannotBeReadIsDamaged) {
    std::string bytes = Build(k_entries).bytes;
    // The end record reads; the central directory does not.
    zip::Index index = zip::index(bytes.size(), [&](std::uint64_t offset, std::size_t length, unsigned char* out) {
        // The end record is 22 bytes here, having no comment, so a longer read that stops where it
        // begins is the one for the directory, 160 bytes for these entries.
        if (offset != 0 && length > 20 && offset + length == bytes.size() - 22) return false;
        std::memcpy(out, bytes.data() + offset, length);
        return true;
    });
    EXPECT_TRUE(index.found);
    EXPECT_EQ(index.damage, "the central directory cannot be read");
}

// What Python's zipfile writes, deflated and after a prefix, reads whole.
TEST(ZipIndex, ReadsPythonsArchives) {
    ScopedTempDir dir;
    const std::string script =
        "import sys, zipfile\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    f.write(b'#!prefix\\n')\n"
        "    with zipfile.ZipFile(f, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "        z.writestr('lib/big.tcl', 'puts x\\n' * 5000)\n"
        "        z.writestr('lib/small.tcl', 's')\n";
    proc::capture({"python3", "-c", script, dir / "a.zip"});
    std::string bytes = readbytes(dir / "a.zip");
    zip::Index index = IndexOf(bytes);
    EXPECT_EQ(index.damage, "");
    // The length of "#!prefix\n".
    EXPECT_EQ(index.start, 9u);
    ASSERT_EQ(index.records.size(), 2u);
    EXPECT_EQ(index.records[0].name, "lib/big.tcl");
    EXPECT_EQ(index.records[0].method, 8);
    EXPECT_EQ(index.records[0].size, 35000u);
    // Far below the 35000 plain bytes, so the entry really went through deflate.
    EXPECT_LT(index.records[0].compressed, 1000u);
    EXPECT_EQ(index.records[1].name, "lib/small.tcl");
}

TEST(ZipIndex, RelativeNames) {
    for (const char* name : {"a", "lib/a.tcl", "lib/", "a\\b", "..a/b..", "a.b/c"})
        EXPECT_TRUE(zip::relative_name(name)) << name;
    // Dots are refused only as a whole component, so "..a/b.." passes above while "a/.." fails
    // here, and a backslash separates like a slash. The explicit length 3 keeps the null byte in
    // the string; without it the name would be just "a", which is accepted.
    for (const std::string& name :
         std::vector<std::string>{"", "/etc/passwd", "\\x", "C:x", "c:/x", "../x", "a/../b", "a/./b", "a//b", "a/..",
                                  "a\\..\\b", std::string("a\0b", 3), "./"})
        EXPECT_FALSE(zip::relative_name(name)) << name;
}

}  // namespace
