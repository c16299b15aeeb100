#include "support/zipreader.hpp"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "support/error.hpp"

namespace zip {

namespace {

constexpr std::uint32_t k_local_signature = 0x04034b50;

[[noreturn]] void NotAnArchive(const std::string& path) {
    throw Error({"NONE"}, "\"" + path + "\" is not a ZIP archive");
}

std::uint32_t Le(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The offset of the local header whose data begin at `data_pos`, for an entry
// named with `name_len` bytes: the header records its own name and extra
// lengths, and the extra field may differ from the central directory's.
std::uint64_t LocalHeader(int fd, std::uint64_t data_pos, std::uint64_t name_len, const std::string& path) {
    std::uint64_t fixed = 30 + name_len;
    if (data_pos < fixed) NotAnArchive(path);
    std::uint64_t lowest = data_pos - fixed;
    std::uint64_t from = lowest > 0xffff ? lowest - 0xffff : 0;
    std::vector<unsigned char> window(lowest - from + 30);
    ssize_t n = ::pread(fd, window.data(), window.size(), static_cast<off_t>(from));
    if (n < 0 || static_cast<std::size_t>(n) != window.size()) NotAnArchive(path);
    for (std::uint64_t extra = 0; extra <= lowest - from; ++extra) {
        const unsigned char* h = window.data() + (lowest - from - extra);
        if (Le(h, 4) == k_local_signature && Le(h + 26, 2) == name_len && Le(h + 28, 2) == extra)
            return lowest - extra;
    }
    NotAnArchive(path);
}

}  // namespace

Contents read_raw(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::vector<std::string> code = posix_code(errno);
        throw Error(code, "couldn't open \"" + path + "\": " + code[2]);
    }
    std::unique_ptr<int, void (*)(int*)> fd_guard(&fd, [](int* f) { ::close(*f); });
    unzFile uf = unzOpen64(path.c_str());
    if (!uf) NotAnArchive(path);
    std::unique_ptr<void, int (*)(unzFile)> guard(uf, unzClose);

    Contents contents;
    std::uint64_t start = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
    for (int rc = unzGoToFirstFile(uf); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(uf)) {
        if (rc != UNZ_OK) NotAnArchive(path);
        unz_file_info64 info{};
        char name[65536];
        if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            NotAnArchive(path);
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) NotAnArchive(path);
        if (method != 0 && method != Z_DEFLATED) NotAnArchive(path);
        // Where the entry's data begin, before reading moves it on.
        std::uint64_t data_pos = unzGetCurrentFileZStreamPos64(uf);
        RawEntry entry;
        entry.name = name;
        entry.mode = static_cast<std::uint32_t>(info.external_fa >> 16);
        entry.dos_time = static_cast<std::uint32_t>(info.dosDate);
        entry.deflated = method == Z_DEFLATED;
        entry.size = info.uncompressed_size;
        entry.crc = static_cast<std::uint32_t>(info.crc);
        entry.data.resize(info.compressed_size);
        std::uint64_t done = 0;
        while (done < info.compressed_size) {
            unsigned chunk = static_cast<unsigned>(std::min<std::uint64_t>(info.compressed_size - done, 1u << 30));
            int n = unzReadCurrentFile(uf, entry.data.data() + done, chunk);
            if (n <= 0) NotAnArchive(path);
            done += static_cast<std::uint64_t>(n);
        }
        unzCloseCurrentFile(uf);
        start = std::min(start, LocalHeader(fd, data_pos, std::strlen(name), path));
        contents.entries.push_back(std::move(entry));
    }
    contents.prefix.resize(start);
    std::uint64_t done = 0;
    while (done < start) {
        ssize_t n = ::pread(fd, contents.prefix.data() + done, start - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) NotAnArchive(path);
        done += static_cast<std::uint64_t>(n);
    }
    return contents;
}

}  // namespace zip
