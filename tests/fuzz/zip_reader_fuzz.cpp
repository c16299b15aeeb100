// Feeds arbitrary bytes to tavel's ZIP reader as a file: the carrying read of
// a basekit and the entry-by-entry reader.  A read either succeeds within
// what the file holds or raises an Error; an archive read whole is written
// again with the ZIP writer and must read back the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/zipreader.hpp"
#include "support/zipwriter.hpp"

namespace {

const std::string& Dir() {
    // In memory where the machine has it: every input is written as a file.
    static const TempDir dir("tavel-fuzz-zip", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return dir.path();
}

bool Same(const zip::RawEntry& a, const zip::RawEntry& b) {
    return a.name == b.name && a.mode == b.mode && a.dos_time == b.dos_time && a.deflated == b.deflated &&
           a.size == b.size && a.crc == b.crc && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = Dir() + "/input.zip";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    }

    zip::Contents contents;
    bool whole = true;
    try {
        contents = zip::read_raw(file);
    } catch (const Error&) {
        whole = false;
    }
    if (whole) {
        std::uint64_t held = contents.prefix.size();
        for (const auto& e : contents.entries) {
            held += e.data.size();
            if (e.name.empty() || (!e.deflated && e.data.size() != e.size)) std::abort();
        }
        if (held > size) std::abort();
    }

    try {
        zip::Reader reader(file);
        for (std::size_t i = 0; i < reader.entries().size(); ++i) {
            const zip::EntryInfo& info = reader.entries()[i];
            if (info.size > (std::uint64_t{1} << 24)) continue;  // a large entry costs time, not coverage
            try {
                std::string bytes = reader.read(i, info.size);
                if (bytes.size() != info.size || info.encrypted || !info.known_method) std::abort();
            } catch (const Error&) {}
        }
    } catch (const Error&) {}

    // What was read whole is written again unchanged and reads back the same.
    if (whole && contents.entries.size() <= 1000) {
        zip::Options options;
        options.prefix = contents.prefix;
        options.carried = contents.entries;
        options.jobs = 1;
        std::string again = Dir() + "/again.zip";
        zip::write(again, {}, options);
        zip::Contents back = zip::read_raw(again);
        if (back.prefix != contents.prefix || back.entries.size() != contents.entries.size()) std::abort();
        for (std::size_t i = 0; i < back.entries.size(); ++i)
            if (!Same(back.entries[i], contents.entries[i])) std::abort();
    }
    return 0;
}
