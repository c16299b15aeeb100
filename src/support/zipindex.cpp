/*
 * Locates a ZIP archive from the end of a file and works backwards to its entries. The end record
 * is searched for in the file's tail, ZIP64 records right before it replace its numbers, and the
 * directory's place follows from its size. Each central header is then parsed and matched with its
 * local header, and a last pass over the entries sorted by position rules out overlaps. A file
 * without an end record gives an index with found unset; a failure after that point goes through
 * Damaged, which keeps found set but hands back no records.
 */
#include "support/zipindex.hpp"

#include <algorithm>
#include <cctype>

namespace zip {

namespace {

constexpr std::uint32_t k_local = 0x04034b50, k_central = 0x02014b50;
constexpr std::uint32_t k_end = 0x06054b50, k_end64 = 0x06064b50, k_locator64 = 0x07064b50;
constexpr std::uint64_t k_end_size = 22, k_end64_size = 56, k_locator_size = 20;
constexpr std::uint64_t k_max_comment = 0xffff;

// Little-endian, built from the highest byte down: the bytes 50 4b 05 06 give 0x06054b50.
std::uint64_t Le(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Bytes of the file, read whole; false when the file does not hold them.
bool Bytes(const ReadAt& read, std::uint64_t offset, std::uint64_t length, std::vector<unsigned char>& out) {
    // The buffer is allocated before the read can fail, so callers must have bounded the length by
    // the file's size first.
    out.resize(static_cast<std::size_t>(length));
    return length == 0 || read(offset, out.size(), out.data());
}

// The ZIP64 values of an extra field, taken in order for the fields that are
// all ones: false when they are not all there.
bool Zip64(const unsigned char* extra, std::uint64_t length, Record& r, std::uint64_t& header, bool want_size,
           bool want_compressed, bool want_header, bool want_disk) {
    for (std::uint64_t at = 0; at + 4 <= length;) {
        std::uint64_t id = Le(extra + at, 2), size = Le(extra + at + 2, 2);
        // A block that claims to reach past the extra field ends the search, so its contents are
        // not read.
        if (at + 4 + size > length) break;
        if (id == 0x0001) {
            const unsigned char* p = extra + at + 4;
            // The block holds just the values that are wanted, packed without gaps: with size and
            // header wanted but not compressed, 16 bytes are needed and the header offset sits at
            // byte 8. The disk number counts towards the length but is not read.
            std::uint64_t need = 8 * (want_size + want_compressed + want_header) + 4 * want_disk;
            if (size < need) return false;
            if (want_size) r.size = Le(p, 8), p += 8;
            if (want_compressed) r.compressed = Le(p, 8), p += 8;
            if (want_header) header = Le(p, 8);
            return true;
        }
        at += 4 + size;
    }
    // No ZIP64 block was found, which is fine as long as no field depended on one.
    return !(want_size || want_compressed || want_header || want_disk);
}

Index Damaged(Index index, const std::string& why) {
    index.damage = why;
    // Dropped so that a caller cannot use entries from a directory whose checks stopped halfway.
    index.records.clear();
    return index;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

bool relative_name(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        // An empty part comes from a doubled slash, as in "a//b". In "a/" the scan ends right
        // after the slash, so a directory name passes.
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

Index index(std::uint64_t file_size, const ReadAt& read) {
    Index result;
    if (file_size < k_end_size) return result;

    // The end record, whose comment reaches exactly to the end of the file;
    // the last one that does, since an earlier match may lie in a comment.
    std::uint64_t tail = std::min(file_size, k_end_size + k_max_comment);
    std::vector<unsigned char> buf;
    if (!Bytes(read, file_size - tail, tail, buf)) return result;
    std::uint64_t end = 0;
    bool found = false;
    // Runs from the last possible position down to 0; testing before the decrement keeps the
    // unsigned counter from wrapping. The comment length has 16 bits, so the record starts within
    // the last 22 + 65535 bytes.
    for (std::uint64_t i = tail - k_end_size + 1; i-- > 0;) {
        const unsigned char* p = buf.data() + i;
        if (Le(p, 4) == k_end && i + k_end_size + Le(p + 20, 2) == tail) {
            // Turns a position in the tail buffer into an offset in the file.
            end = file_size - tail + i;
            found = true;
            break;
        }
    }
    if (!found) return result;
    result.found = true;
    const unsigned char* e = buf.data() + (end - (file_size - tail));
    std::uint64_t disk = Le(e + 4, 2), cd_disk = Le(e + 6, 2), here = Le(e + 8, 2), count = Le(e + 10, 2);
    std::uint64_t cd_size = Le(e + 12, 4), cd_offset = Le(e + 16, 4);
    std::uint64_t cd_end = end;  // the central directory ends where the end records begin

    // ZIP64: a locator right before the end record, and its record right
    // before the locator.
    std::vector<unsigned char> z;
    bool zip64 = false;
    std::uint64_t declared64 = 0;
    if (end >= k_locator_size && Bytes(read, end - k_locator_size, k_locator_size, z) &&
        Le(z.data(), 4) == k_locator64) {
        zip64 = true;
        declared64 = Le(z.data() + 8, 8);
        if (Le(z.data() + 4, 4) != 0 || Le(z.data() + 16, 4) != 1) return Damaged(result, "it spans several disks");
        std::uint64_t at = end - k_locator_size;
        // The record's own size field leaves out its first 12 bytes, so the 56-byte form must say
        // 44. A longer record with extra data after the fixed fields is not accepted.
        if (at < k_end64_size || !Bytes(read, at - k_end64_size, k_end64_size, z) || Le(z.data(), 4) != k_end64 ||
            Le(z.data() + 4, 8) != k_end64_size - 12)
            return Damaged(result, "the ZIP64 end record is missing");
        cd_end = at - k_end64_size;
        disk = Le(z.data() + 16, 4);
        cd_disk = Le(z.data() + 20, 4);
        here = Le(z.data() + 24, 8);
        count = Le(z.data() + 32, 8);
        cd_size = Le(z.data() + 40, 8);
        cd_offset = Le(z.data() + 48, 8);
    }
    if (disk != 0 || cd_disk != 0) return Damaged(result, "it spans several disks");
    // Entries on this disk against entries in all: in an archive on a single disk the two are
    // equal.
    if (here != count) return Damaged(result, "the end record is damaged");

    // The central directory ends where the end records begin; offsets count
    // from the archive's start, which may follow other data.
    if (cd_size > cd_end || cd_offset > cd_end - cd_size)
        return Damaged(result, "the central directory does not fit in the file");
    // Neither subtraction can wrap after the check above. With a directory of 100 bytes ending at
    // 1600 and a declared offset of 500, cd_start is 1500 and shift 1000: the archive follows 1000
    // other bytes. Offsets that count from the file's start give a shift of 0.
    std::uint64_t cd_start = cd_end - cd_size, shift = cd_start - cd_offset;
    // The locator's offset is moved as much as every other.
    if (zip64 && declared64 + shift != cd_end)
        return Damaged(result, "the ZIP64 end record is not where its locator says");
    // Each central header takes 46 bytes at least.
    if (count > cd_size / 46) return Damaged(result, "the central directory is cut short");
    std::vector<unsigned char> cd;
    if (!Bytes(read, cd_start, cd_size, cd)) return Damaged(result, "the central directory cannot be read");

    result.start = cd_start;
    result.records.reserve(static_cast<std::size_t>(count));
    std::vector<unsigned char> local;
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* h = cd.data() + at;
        // The length is tested first, so the signature is not read past the buffer.
        if (cd_size - at < 46 || Le(h, 4) != k_central) return Damaged(result, "the central directory is cut short");
        std::uint64_t name_len = Le(h + 28, 2), extra_len = Le(h + 30, 2), comment_len = Le(h + 32, 2);
        if (cd_size - at - 46 < name_len + extra_len + comment_len)
            return Damaged(result, "the central directory is cut short");
        Record r;
        r.made_by = static_cast<std::uint16_t>(Le(h + 4, 2));
        r.flags = static_cast<std::uint16_t>(Le(h + 8, 2));
        r.method = static_cast<std::uint16_t>(Le(h + 10, 2));
        r.dos_time = static_cast<std::uint32_t>(Le(h + 12, 4));
        r.crc = static_cast<std::uint32_t>(Le(h + 16, 4));
        r.compressed = Le(h + 20, 4);
        r.size = Le(h + 24, 4);
        std::uint64_t entry_disk = Le(h + 34, 2);
        r.external = static_cast<std::uint32_t>(Le(h + 38, 4));
        std::uint64_t header = Le(h + 42, 4);
        r.name.assign(reinterpret_cast<const char*>(h + 46), static_cast<std::size_t>(name_len));
        // A 32-bit field of all ones means that the real value stands in the extra field; Zip64
        // overwrites just those fields in the record and in header.
        if (!Zip64(h + 46 + name_len, extra_len, r, header, r.size == 0xffffffff, r.compressed == 0xffffffff,
                   header == 0xffffffff, entry_disk == 0xffff))
            return Damaged(result, "entry " + Quoted(r.name) + " lacks its ZIP64 sizes");
        if (entry_disk != 0 && entry_disk != 0xffff) return Damaged(result, "it spans several disks");
        at += 46 + name_len + extra_len + comment_len;

        // Its local header and bytes lie before the central directory.
        if (header > cd_offset || cd_offset - header < 30)
            return Damaged(result, "entry " + Quoted(r.name) + " lies outside the archive");
        // Both offsets in the check above count from the archive's start; from here on the
        // position is one in the file. The 30 bytes are the fixed part of a local header.
        r.header = header + shift;
        if (!Bytes(read, r.header, 30, local) || Le(local.data(), 4) != k_local)
            return Damaged(result, "the local header of entry " + Quoted(r.name) + " is missing");
        std::uint64_t local_name = Le(local.data() + 26, 2), local_extra = Le(local.data() + 28, 2);
        if (local_name != name_len || cd_start - r.header < 30 + local_name + local_extra)
            return Damaged(result, "the local header of entry " + Quoted(r.name) + " does not match");
        if (!Bytes(read, r.header + 30, local_name, local) || std::string(local.begin(), local.end()) != r.name)
            return Damaged(result, "the local header of entry " + Quoted(r.name) + " does not match");
        // Uses the local extra length, which may differ from the central one; taking the central
        // length could misplace the data.
        r.data = r.header + 30 + local_name + local_extra;
        if (r.compressed > cd_start - r.data)
            return Damaged(result, "entry " + Quoted(r.name) + " declares more bytes than the archive holds");
        // Ten deflated bytes may declare at most 10320 bytes. Entries that are encrypted or of an
        // unknown method skip this test, since their sizes follow other rules.
        if (r.known_method() && !r.encrypted() &&
            (r.method == 0 ? r.size != r.compressed : r.size > inflate_bound(r.compressed)))
            return Damaged(result, "entry " + Quoted(r.name) + " declares a size that its bytes cannot hold");
        result.start = std::min(result.start, r.header);
        result.records.push_back(std::move(r));
    }
    // Bytes left over after the counted headers mean that the count and the size disagree.
    if (at != cd_size) return Damaged(result, "the central directory holds more than its end record counts");

    // No two entries share bytes: entries laid over each other would let a
    // small file unpack to far more than it holds.
    std::vector<const Record*> by_place;
    // The pointers stay valid because records no longer grows from here on.
    by_place.reserve(result.records.size());
    for (const auto& r : result.records) by_place.push_back(&r);
    std::sort(by_place.begin(), by_place.end(), [](const Record* a, const Record* b) { return a->header < b->header; });
    for (std::size_t i = 1; i < by_place.size(); ++i) {
        const Record& before = *by_place[i - 1];
        const Record& after = *by_place[i];
        // Comparing neighbours is enough: in sorted order, if each entry ends by the start of the
        // next, no two further apart can meet. Two records sharing one local header are caught
        // too, since data lies at least 30 bytes after header.
        if (before.data + before.compressed > after.header)
            return Damaged(result, "entries " + Quoted(before.name) + " and " + Quoted(after.name) + " overlap");
    }
    return result;
}

}  // namespace zip
