/*
 * Turns the ZIP archive that ends a byte buffer into a map of nodes by path, and unpacks single
 * files from it on demand. open() gets the records from zip::index, gives up on the whole archive
 * at the first entry it cannot serve, and hangs the others into the tree through Dir. Nodes hold
 * only offsets into the caller's buffer, so nothing is inflated until read() is given a node, and
 * that buffer must outlive the Archive.
 */
#include "archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "support/zipindex.hpp"

namespace archive {

namespace {

// The directory node for `path`, created with its parents as needed; null
// when a file has that name.
Node* Dir(Archive& a, const std::string& path, std::time_t mtime) {
    // Recurses towards the root: "a/b/c" asks for "a/b", then "a", then "", which needs no parent.
    // A file met on the way makes the levels below it return null too.
    auto it = a.nodes.find(path);
    if (it != a.nodes.end()) return it->second.dir ? &it->second : nullptr;
    if (!path.empty()) {
        std::size_t slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        Node* up = Dir(a, parent, mtime);
        if (!up) return nullptr;
        // Reached only when the path has no node yet, so a directory is listed once in its parent.
        up->children.push_back(path.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    Node node;
    node.dir = true;
    node.mode = 040555;
    node.mtime = mtime;
    node.ino = a.nodes.size() + 1;
    // An unordered_map leaves its elements in place as it grows, so callers may keep this pointer
    // while more nodes are added.
    return &a.nodes.emplace(path, std::move(node)).first->second;
}

Opened Damaged(const std::string& why) {
    Opened o;
    o.found = Found::damaged;
    o.damage = why;
    return o;
}

// Inflates `in_size` bytes at `in` into `out`, which must come to exactly
// `size` bytes (the index has bounded `size` by what the input can hold).
bool Inflate(const unsigned char* in, std::uint64_t in_size, std::uint64_t size, std::string& out) {
    out.resize(static_cast<std::size_t>(size));
    z_stream z{};
    // Negative window bits select raw deflate data, without zlib's header and checksum, as ZIP
    // entries hold it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    std::uint64_t in_done = 0, out_done = 0;
    unsigned char spare;
    int rc;
    do {
        z.next_in = const_cast<unsigned char*>(in + in_done);
        // zlib counts in uInt, so input is fed in pieces of at most 1 GiB while in_done and
        // out_done keep the 64-bit positions.
        z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_size - in_done, 1u << 30));
        // Once the declared size is reached, one byte of room shows a stream
        // that holds more.
        bool full = out_done == size;
        z.next_out = full ? &spare : reinterpret_cast<unsigned char*>(out.data()) + out_done;
        z.avail_out = full ? 1 : static_cast<uInt>(std::min<std::uint64_t>(size - out_done, 1u << 30));
        uInt in_before = z.avail_in, out_before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        in_done += in_before - z.avail_in;
        if (full && z.avail_out != out_before) rc = Z_DATA_ERROR;
        if (!full) out_done += out_before - z.avail_out;
        if (rc == Z_OK && z.avail_in == in_before && z.avail_out == out_before) rc = Z_BUF_ERROR;  // cut short
    } while (rc == Z_OK);
    inflateEnd(&z);
    // A stream that ends too early fails by its size, one that is cut short or runs on by its
    // code.
    return rc == Z_STREAM_END && out_done == size;
}

}  // namespace

std::time_t dos_time(std::uint32_t dos) {
    std::tm tm{};
    // The date is the high word and the time the low one: 0x5A216000 has year 45, month 1, day 1
    // and hour 12, which is noon on 1 January 2025.
    tm.tm_year = static_cast<int>((dos >> 25) & 0x7f) + 80;
    tm.tm_mon = static_cast<int>((dos >> 21) & 0x0f) - 1;
    tm.tm_mday = static_cast<int>((dos >> 16) & 0x1f);
    tm.tm_hour = static_cast<int>((dos >> 11) & 0x1f);
    tm.tm_min = static_cast<int>((dos >> 5) & 0x3f);
    tm.tm_sec = static_cast<int>(dos & 0x1f) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

Opened open(const unsigned char* bytes, std::uint64_t size, std::time_t mtime) {
    zip::Index index = zip::index(size, [&](std::uint64_t offset, std::size_t length, unsigned char* out) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(out, bytes + offset, length);
        return true;
    });
    if (!index.found) return Opened{};
    if (!index.damage.empty()) return Damaged(index.damage);

    auto a = std::make_unique<Archive>();
    a->bytes = bytes;
    a->size = size;
    a->start = index.start;
    Dir(*a, "", mtime);
    for (const auto& r : index.records) {
        std::string quoted = "\"" + r.name + "\"";
        if (r.encrypted()) return Damaged("entry " + quoted + " is encrypted");
        if (!r.known_method()) return Damaged("entry " + quoted + " is compressed by an unknown method");
        if (!zip::relative_name(r.name)) return Damaged("entry " + quoted + " has a name that leads out of it");
        std::string path = r.name;
        std::time_t stamp = dos_time(r.dos_time);
        if (r.directory()) {
            path.pop_back();
            if (!Dir(*a, path, stamp)) return Damaged("entry " + quoted + " is both a file and a directory");
            continue;
        }
        auto known = a->nodes.find(path);
        if (known != a->nodes.end()) {
            // The first of two entries of one name is served.
            if (known->second.dir) return Damaged("entry " + quoted + " is both a file and a directory");
            continue;
        }
        std::size_t slash = path.rfind('/');
        Node* parent = Dir(*a, slash == std::string::npos ? std::string() : path.substr(0, slash), stamp);
        if (!parent) return Damaged("entry " + quoted + " lies in a file");
        parent->children.push_back(path.substr(slash == std::string::npos ? 0 : slash + 1));
        Node node;
        node.size = r.size;
        std::uint32_t mode = r.unix_mode() & 0777;
        // Write permission is masked off, so 0644 is served as 0444 and 0755 as 0555; an entry
        // without permission bits gets 0444.
        node.mode = 0100000 | (mode ? (mode & 0555) : 0444);
        node.mtime = stamp;
        node.ino = a->nodes.size() + 1;
        node.data = r.data;
        node.compressed = r.compressed;
        node.crc = r.crc;
        node.deflated = r.method == 8;
        a->nodes.emplace(path, std::move(node));
    }
    Opened o;
    o.found = Found::whole;
    o.archive = std::move(a);
    return o;
}

bool read(const Archive& a, const Node& node, std::string& out) {
    // Comparing by subtraction, after data is known to lie within size, avoids a sum that could
    // wrap around.
    if (node.dir || node.data > a.size || node.compressed > a.size - node.data) return false;
    const unsigned char* in = a.bytes + node.data;
    if (!node.deflated) {
        out.assign(reinterpret_cast<const char*>(in), static_cast<std::size_t>(node.compressed));
    } else if (!Inflate(in, node.compressed, node.size, out)) {
        return false;
    }
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < out.size();) {
        uInt chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()) + at, chunk);
        at += chunk;
    }
    return out.size() == node.size && crc == node.crc;
}

}  // namespace archive
